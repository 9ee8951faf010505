#!/usr/bin/env bash
# tavrin-cli.exe asks for an age passphrase at the Windows console: typed
# in a console window of Wine's (wineconsole, keys sent by xdotool) with
# the text on standard input, it is taken as the console's UTF-16, not
# through the code page (932 here, which has no é), and Debian's age (its
# passphrase typed through expect) agrees both ways. Without a console the
# run fails at once and says what to give instead. Arguments: the emulator
# (scripts/wine-run and its architecture), then tavrin-cli.exe. Needs the
# world's display.
set -u
emulator=("${@:1:$#-1}")
exe=${!#}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../age/peer_support.sh"
cd "$work" || exit 2
cp "$exe" tavrin-cli.exe

passphrase='日本語のパス é'
printf 'the text behind a passphrase, 日本語\n' > text.txt
# age types $passphrase at its terminal (through expect), in UTF-8.
age_typed() { LANG=C.UTF-8 age_passphrase "$@"; }

# Runs a batch file in a console window of its own; the keys typed there
# go to the program's console input.
console() {  # console BATCH
  "${emulator[@]}" wineconsole cmd /c "$1" > /dev/null 2>&1 &
  console_pid=$!
}
# Types a line at the console once the prompt is in ERRFILE.
type_line() {  # type_line ERRFILE PROMPT TEXT
  within 300 grep -qs "$2" "$1" || return 1
  local window
  window=$(xdotool search --name 'cmd\.exe' 2> /dev/null | head -1)
  [ -n "$window" ] && xdotool windowfocus "$window" 2> /dev/null
  # A first character away from the keyboard's map can be lost while Wine
  # takes in the new map: one is typed and rubbed out first.
  xdotool type --delay 100 'ぁ'
  xdotool key --delay 100 BackSpace BackSpace BackSpace
  xdotool type --delay 100 "$3"
  xdotool key Return
}
ended() { [ -s "$1" ]; }
# Runs BATCH, typing each TEXT at its PROMPT, until it exits 0, three times
# at most: xdotool types a character the keyboard lacks by mapping a key
# to it for a moment, and on a machine this busy Wine at times reads the
# key after the map is back (a key lost, as a person's typo). Each try
# again is said.
typed_run() {  # typed_run BATCH ERRFILE RCFILE PROMPT TEXT [PROMPT TEXT]...
  local batch=$1 err=$2 rc=$3 try
  shift 3
  for try in 1 2 3; do
    rm -f "$err" "$rc"
    console "$batch"
    local pairs=("$@")
    while [ ${#pairs[@]} -gt 0 ]; do
      type_line "$err" "${pairs[0]}" "${pairs[1]}"
      pairs=("${pairs[@]:2}")
    done
    within 300 ended "$rc"
    wait "$console_pid"
    [ "$(tr -d ' \r\n' < "$rc" 2>/dev/null)" = 0 ] && return 0
    [ $try -lt 3 ] && echo "    typed again ($batch): $(tr -d '\r' < "$err" 2>/dev/null | tail -n 1)"
  done
  return 1
}

# age's armour opened with the passphrase typed at the console.
age_typed -p -a -o theirs.age text.txt
check "age sealed the text with the passphrase" [ -s theirs.age ]
printf 'tavrin-cli.exe decrypt --encoding UTF-8 < theirs.age > out.txt 2> err.txt\r\necho %%errorlevel%% > rc.txt\r\n' > open.bat
typed_run open.bat err.txt rc.txt 'Enter passphrase' "$passphrase"
check "decrypt asks at the console and exits 0" [ "$(tr -d ' \r\n' < rc.txt 2>/dev/null)" = 0 ] || show err.txt
check "the passphrase typed opens age's armour to its text" cmp -s text.txt out.txt

# Sealed with the passphrase typed twice at the console: age opens it.
printf 'tavrin-cli.exe encrypt --encoding UTF-8 --passphrase < text.txt > ours.age 2> err2.txt\r\necho %%errorlevel%% > rc2.txt\r\n' > seal.bat
typed_run seal.bat err2.txt rc2.txt 'Enter passphrase' "$passphrase" 'Confirm passphrase' "$passphrase"
check "encrypt --passphrase asks twice at the console and exits 0" [ "$(tr -d ' \r\n' < rc2.txt 2>/dev/null)" = 0 ] ||
  show err2.txt
age_typed -d -o back.txt ours.age
check "age opens it with the same passphrase" cmp -s text.txt back.txt

# No console (standard input a file, no terminal): at once, a clear word.
setsid "${emulator[@]}" ./tavrin-cli.exe decrypt --encoding UTF-8 < theirs.age > none.txt 2> none.err
code=$?
check "without a console decrypt exits 1" [ "$code" = 1 ] || show none.err
check "and says to give --passphrase-file, writing nothing" \
  bash -c 'grep -q "no terminal to type the passphrase at: give --passphrase-file" none.err && [ ! -s none.txt ]'
setsid "${emulator[@]}" ./tavrin-cli.exe encrypt --encoding UTF-8 --passphrase < text.txt > none2.txt 2> none2.err
{ [ $? = 2 ] && [ ! -s none2.txt ]; }
check "without a console encrypt --passphrase exits 2, writing nothing" [ $? -eq 0 ] || show none2.err

# A store's passphrase and an entry's keys typed at the console come as
# its UTF-16 too: the store opens with the same passphrase from a UTF-8
# file, and the entry's key is the one typed.
printf 'k\n\n' | "${emulator[@]}" ./tavrin-cli.exe entries add --store s.dat first > /dev/null 2>&1
printf '%s\n' "$passphrase" > pw.txt
printf 'tavrin-cli.exe store protect --store s.dat --passes 1 --memory-mib 8 2> err3.txt\r\necho %%errorlevel%% > rc3.txt\r\n' > protect.bat
typed_run protect.bat err3.txt rc3.txt 'New passphrase' "$passphrase" 'The same again' "$passphrase"
check "store protect asks twice at the console and exits 0" [ "$(tr -d ' \r\n' < rc3.txt 2>/dev/null)" = 0 ] ||
  show err3.txt
"${emulator[@]}" ./tavrin-cli.exe entries list --store s.dat --store-passphrase-file pw.txt > list.txt 2> list.err
check "the passphrase typed is the one of the UTF-8 file" grep -q first list.txt || show list.err
key='日本語キー'
printf 'tavrin-cli.exe entries add --encoding UTF-8 --store s.dat --store-passphrase-file pw.txt typed 2> err4.txt\r\necho %%errorlevel%% > rc4.txt\r\n' > add.bat
typed_run add.bat err4.txt rc4.txt 'Master key' "$key" 'Sub key' ''
check "entries add takes the keys typed at the console" [ "$(tr -d ' \r\n' < rc4.txt 2>/dev/null)" = 0 ] || show err4.txt
printf '%s\n' "$key" > key.txt
printf 'under the typed key' | "${emulator[@]}" ./tavrin-cli.exe encrypt --encoding UTF-8 --store s.dat \
  --store-passphrase-file pw.txt --entry typed > typed.txt 2> typed.err
"${emulator[@]}" ./tavrin-cli.exe decrypt --encoding UTF-8 --key-file key.txt < typed.txt > typed-back.txt 2>> typed.err
check "and its key is the one typed" [ "$(cat typed-back.txt 2>/dev/null)" = 'under the typed key' ] || show typed.err

summary
