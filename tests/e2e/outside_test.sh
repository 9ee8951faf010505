#!/usr/bin/env bash
# Tavrin.exe as the user's other programs meet it: copies from an X11
# program seconds apart, tavrin-cli changing the store while the program
# runs and changes it too, a store cut short, a protected store, and the
# end of the Windows session, all in a folder whose name no single code
# page holds.
# Arguments: Tavrin.exe, poke.exe, then the command that runs
# tavrin-cli (an emulator and the binary, or the native binary), then "--"
# and the command that runs a Windows program. Needs an X display (xclip)
# and WINEPREFIX: the test works in a copy of that prefix of its own.
set -u
# TAVRIN_LANG: the locale Wine runs in (its code page), when not Japanese.
# CI must run every case: there a missing locale is a failure, not a skip.
if [ -n "${TAVRIN_LANG:-}" ] && ! locale -a 2>/dev/null | grep -qix "$(echo "$TAVRIN_LANG" | sed 's/UTF-8/utf8/')"; then
  if [ -n "${CI:-}" ]; then
    echo "no locale $TAVRIN_LANG here: failed (CI runs every case)"
    exit 1
  fi
  echo "no locale $TAVRIN_LANG here: skipped"
  exit 77
fi
exe=$1
poke_exe=$2
shift 2
cli=()
while [ "$1" != -- ]; do cli+=("$1"); shift; done
shift
runner=("$@")
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
. "$(dirname "${BASH_SOURCE[0]}")/own_prefix.sh"
own_prefix
# A folder whose name no single code page holds.
work=$top/データ-café
mkdir "$work"
cd "$work" || exit 2
# Every outside command has a time limit: a hang is then a failure that
# says where, not a run killed in silence.
run_cli() { timeout 60 "${cli[@]}" "$@"; }
# The clipboard holds armour of the text, under the entry Peer.
armour_of() {
  local now
  now=$(clip)
  [ -n "$now" ] && [ "$now" != "$1" ] &&
    [ "$(printf '%s' "$now" | run_cli decrypt --encoding UTF-8 --store Tavrin.dat --entry Peer 2>/dev/null)" = "$1" ]
}
listed() { run_cli entries list --encoding UTF-8 --store Tavrin.dat | tr -d '\r' | tr '\n' ,; }
shown() { poke rect "$1" >/dev/null 2>&1; }
ended() { ! kill -0 "$program" 2>/dev/null; }
start() {
  "${runner[@]}" Tavrin.exe &
  program=$!
}
# Ends the program as Windows asks a program to close, and waits for it.
close_program() {
  poke TMainForm 0x0010 0 0 >/dev/null
  within 300 ended
  program=
}

cp "$exe" Tavrin.exe
case "${TAVRIN_LANG:-ja_JP.UTF-8}" in
  ja_JP*) codepage=932 ;;
  *) codepage=1252 ;;
esac
check "the program's world has code page $codepage" [ "$(poke acp)" = "$codepage" ]
printf 'peer-master\npeer-sub\n' | run_cli entries add --encoding UTF-8 --store Tavrin.dat Peer
printf '[OPTION]\r\nCLIPVIEW=0\r\nPASSID=Peer\r\n' > Tavrin.ini
start
check "the program turns a copy into armour within a minute of its start" program_watching armour_of

# Undo from the icon's menu (a right click opens it; its third item): the
# copy comes back exactly as copied, and stays so.
undone='undo me: 日本語 😀 café'
printf '%s' "$undone" | xclip -selection clipboard -i
check "a copy to be undone becomes armour" within 300 armour_of "$undone"
poke TMainForm 0x800 1 0x7B >/dev/null
within 100 visible '#32768' || echo "    the icon's menu did not open within 10 s"
xdotool key Down Down Down Return
is_undone() { [ "$(clip)" = "$undone" ]; }
check "undo from the icon's menu puts the copy back" within 100 is_undone || echo "    clipboard: $(clip | head -c 80)"
sleep 2
check "the copy put back is not processed again" is_undone

# Copies from an X11 program, further and further apart: each one.
for gap in 1 3 6 9; do
  sleep "$gap"
  printf 'copied after %s s' "$gap" | xclip -selection clipboard -i
  check "a copy $gap s after the last becomes armour that opens" within 300 armour_of "copied after $gap s"
done

# A reply quotes armour among its words: the program opens it in place.
quoted=$(printf 'a reply to quote' | run_cli encrypt --encoding UTF-8 --store Tavrin.dat --entry Peer | tr -d '\r' |
  sed 's/^/> /')
printf 'Hi,\n\n%s\n\nBye' "$quoted" | xclip -selection clipboard -i
opened() { [ "$(clip | tr -d '\r')" = "$(printf 'Hi,\n\na reply to quote\n\nBye')" ]; }
check "quoted armour among words, copied from an X11 program, opens in place" within 300 opened ||
  echo "    clipboard: $(clip | head -c 200)"

# A password manager's copy, marked for clipboard monitors to leave alone,
# stays as copied; one marked only for clipboard history is processed.
for marker in ExcludeClipboardContentFromMonitorProcessing 'Clipboard Viewer Ignore'; do
  poke copy "$marker" 'Passw0rd!' >/dev/null
  sleep 3
  check "a copy marked $marker stays as copied" [ "$(clip)" = 'Passw0rd!' ] || echo "    clipboard: $(clip | head -c 80)"
done
poke copy CanIncludeInClipboardHistory 'history only' >/dev/null
check "a copy marked only for clipboard history becomes armour" within 300 armour_of 'history only'

# tavrin-cli adds an entry while the program runs; then the program adds
# one of its own in its properties window (a left click on the icon opens
# it; typed into the name and key fields, Enter adds).
printf 'cli-key\n\n' | run_cli entries add --encoding UTF-8 --store Tavrin.dat Cli
poke TMainForm 0x800 1 0x400 >/dev/null
within 100 visible TMainForm || echo "    the properties window did not open within 10 s"
poke settext TMainForm 0 Prog
poke settext TMainForm 1 prog-key
poke key TMainForm 0 0x0D
both() { [[ "$(listed)" == *Cli,*Prog, ]]; }
check "the program's entry and tavrin-cli's are both in the store" within 100 both
run_cli entries delete --encoding UTF-8 --store Tavrin.dat Cli
close_program
check "after the program's exit: tavrin-cli's delete and the program's add hold" [ "$(listed)" = "Peer,Prog," ] ||
  echo "    listed: $(listed)"

# A store cut short: reported, and unchanged after the program's exit.
mkdir cut && cd cut || exit 2
cp ../Tavrin.exe ../Tavrin.ini .
for name in one two three; do printf 'k\n\n' | run_cli entries add --store Tavrin.dat "$name"; done
head -c 130 Tavrin.dat > cut.dat && mv cut.dat Tavrin.dat && cp Tavrin.dat before.dat
start
check "a store cut short is reported" within 300 shown '#32770'
poke '#32770' 0x0111 1 0 >/dev/null  # its OK button
close_program
check "a store cut short is unchanged after the program's exit" cmp -s Tavrin.dat before.dat
cd .. || exit 2

# The end of the Windows session: settings saved without a word. The
# session ends once the program runs (a window alone can come before its
# start is done, and a program still starting is simply ended).
printf '[OPTION]\r\nCLIPVIEW=0\r\nPASSID=Peer\r\n' > Tavrin.ini
start
check "the program runs again" program_watching armour_of
timeout 120 "${runner[@]}" wineboot --end-session --force >/dev/null 2>&1
check "the end of the session saves the settings" within 100 grep -q 'TOGGLE=' Tavrin.ini
program=

# A protected store (only a passphrase opens it): the program asks at
# start, and a copy made meanwhile stays as copied; with the passphrase
# typed in its window it seals copies, and it and tavrin-cli change the
# store at once without losing a change.
mkdir protected && cd protected || exit 2
cp ../Tavrin.exe .
printf 'pw\n' > pw.txt
printf 'peer-master\npeer-sub\n' | run_cli entries add --encoding UTF-8 --store Tavrin.dat Peer
run_cli store protect --store Tavrin.dat --passphrase-file pw.txt --passes 1 --memory-mib 8 2> /dev/null
printf '[OPTION]\r\nCLIPVIEW=0\r\nPASSID=Peer\r\n' > Tavrin.ini
start
check "the program asks for a protected store's passphrase at start" within 300 shown TUnlockForm
printf 'copied while locked' | xclip -selection clipboard -i
sleep 3
check "a copy made while it is locked stays as copied" [ "$(clip)" = 'copied while locked' ]
poke settext TUnlockForm 0 pw
poke key TUnlockForm 0 0x0D
sealed_here() {
  local now
  now=$(clip)
  [ -n "$now" ] && [ "$now" != "$1" ] && [ "$(printf '%s' "$now" |
    run_cli decrypt --encoding UTF-8 --store Tavrin.dat --entry Peer --store-passphrase-file pw.txt 2>/dev/null)" = "$1" ]
}
check "with its passphrase typed the program seals copies" program_watching sealed_here
printf 'cli-key\n\n' | run_cli entries add --encoding UTF-8 --store Tavrin.dat --passphrase-file pw.txt Cli &
adder=$!
poke TMainForm 0x800 1 0x400 >/dev/null
sleep 1
poke settext TMainForm 0 Prog
poke settext TMainForm 1 prog-key
poke key TMainForm 0 0x0D
wait "$adder"
listed_here() { run_cli entries list --store Tavrin.dat --passphrase-file pw.txt | tr -d '\r' | tr '\n' ,; }
both_here() { [ "$(listed_here)" = "Cli,Peer,Prog," ]; }
check "the program's change and tavrin-cli's both hold in the protected store" within 100 both_here ||
  echo "    listed: $(listed_here)"
close_program
check "and still do after the program's exit" [ "$(listed_here)" = "Cli,Peer,Prog," ]
check "the store is still protected" [ "$(head -c 8 Tavrin.dat)" = TAVRINPS ]
cd .. || exit 2

summary
