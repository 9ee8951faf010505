#!/usr/bin/env bash
# Two watchers on one clipboard never feed each other: Tavrin.exe beside
# tavrin-cli watch on one X display (the same keys), and two Tavrin.exe in
# two Wine prefixes with different keys on one display (as two machines
# sharing a clipboard through a remote desktop). Each copy is sealed once,
# stays so, and the clipboard's size stays bounded.
# Arguments: the native tavrin-cli, Tavrin.exe, poke.exe, then the command
# that runs a Windows program. Needs an X display (xclip) and WINEPREFIX:
# each program runs in a copy of that prefix of its own.
set -u
cli=$1
exe=$2
poke_exe=$3
shift 3
runner=("$@")
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
top=$(mktemp -d)
export WINEDEBUG=-all
template=${WINEPREFIX:?}
pids=()
stop_all() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in a b; do [ -d "$top/prefix-$p" ] && WINEPREFIX=$top/prefix-$p wineserver -k 2>/dev/null; done
  rm -rf "$top"
}
trap stop_all EXIT
run_cli() { timeout 60 "$cli" "$@"; }
# in_prefix P COMMAND...: a Windows program in prefix P, in its folder.
in_prefix() {
  local p=$1
  shift
  (cd "$top/$p" && WINEPREFIX=$top/prefix-$p TAVRIN_WINEPREFIX=$top/prefix-$p "$@")
}
poke_in() {
  local p=$1
  shift
  (cd "$top/$p" && WINEPREFIX=$top/prefix-$p TAVRIN_WINEPREFIX=$top/prefix-$p timeout 60 "${runner[@]}" "$poke_exe" "$@") \
    >/dev/null 2>&1
}
# The clipboard holds armour that opens to the text under the entry of
# folder P: sealed once, not armour of armour.
sealed_in() {  # sealed_in P TEXT
  local now
  now=$(clip) && [ -n "$now" ] && [ "$now" != "$2" ] &&
    [ "$(printf '%s' "$now" | run_cli decrypt --encoding UTF-8 --store "$top/$1/Tavrin.dat" --entry "$1" 2>/dev/null)" = "$2" ]
}
sealed_in_either() { sealed_in a "$1" || sealed_in b "$1"; }
holds() { [ "$(clip)" = "$1" ]; }
# For the seconds given, the clipboard every half second: each value's
# size, and how often it changed. Sets $changes and $largest.
watch_clipboard() {
  local end=$((SECONDS + $1)) last= now size
  changes=0 largest=0
  while [ $SECONDS -lt $end ]; do
    now=$(clip | head -c 100000)
    size=${#now}
    [ "$size" -gt "$largest" ] && largest=$size
    [ "$now" != "$last" ] && changes=$((changes + 1))
    last=$now
    sleep 0.5
  done
}
# prepare P: a folder with Tavrin.exe, a store holding the entry P under
# the key given, the settings making it active, and a prefix of its own.
prepare() {  # prepare P KEY
  mkdir -p "$top/$1"
  cp -a "$template" "$top/prefix-$1"
  cp "$exe" "$top/$1/Tavrin.exe"
  printf '%s\n\n' "$2" | run_cli entries add --encoding UTF-8 --store "$top/$1/Tavrin.dat" "$1"
  printf '[OPTION]\r\nCLIPVIEW=0\r\nPASSID=%s\r\n' "$1" > "$top/$1/Tavrin.ini"
}
start_program() {  # start_program P
  in_prefix "$1" "${runner[@]}" Tavrin.exe &
  pids+=($!)
}
# The toggle hotkey's message: watching paused, or resumed.
toggle_watch() { poke_in "$1" TMainForm 0x0312 1 0; }

# --- The program and tavrin-cli watch, the same keys, one display.
prepare a 'shared-key'
start_program a
check "the program turns a copy into armour within a minute of its start" program_watching sealed_in a
"$cli" watch --verbose --store "$top/a/Tavrin.dat" --entry a 2> "$top/watch.err" &
watch=$!
pids+=("$watch")
within 100 grep -qs 'watching\|paused on' "$top/watch.err"
check "tavrin-cli watch runs beside it" grep -qs 'watching' "$top/watch.err" || show "$top/watch.err"
before=$(grep -c 'became' "$top/watch.err")

# Both watchers see the copy at once; the one whose result came second
# (through Wine, a moment late) leaves it, and it settles within seconds.
printf 'ten bytes!' | xclip -selection clipboard -i
within 300 sealed_in a 'ten bytes!'
watch_clipboard 6
check "beside tavrin-cli watch, a copy is sealed once" sealed_in a 'ten bytes!' ||
  { echo "    clipboard: $(clip | head -c 120)"; show "$top/watch.err"; }
check "and stays so (the clipboard changed $changes times in 6 s)" [ "$changes" -le 1 ] || show "$top/watch.err"
check "the clipboard's size stays bounded (at most $largest bytes)" [ "$largest" -lt 200 ]
check "tavrin-cli made at most one replacement of it" \
  [ $(($(grep -c 'became' "$top/watch.err") - before)) -le 1 ] || show "$top/watch.err"

# Armour copied from a mail opens once, and the text stays.
printf 'from a mail' | run_cli encrypt --encoding UTF-8 --store "$top/a/Tavrin.dat" --entry a > "$top/mail.arm"
xclip -selection clipboard -i < "$top/mail.arm"
within 300 holds 'from a mail'
watch_clipboard 6
check "beside tavrin-cli watch, armour copied opens to its text" holds 'from a mail' ||
  echo "    clipboard: $(clip | head -c 120)"
check "and stays so (the clipboard changed $changes times in 6 s)" [ "$changes" -le 1 ]
kill "$watch" 2>/dev/null
wait "$watch" 2>/dev/null
kill "${pids[0]}" 2>/dev/null
WINEPREFIX=$top/prefix-a wineserver -k 2>/dev/null
pids=()

# --- Two programs in two Windows (prefixes), different keys, one display.
rm -rf "${top:?}/a" "$top/prefix-a"
prepare a 'key-of-a'
prepare b 'key-of-b'
start_program a
check "the first program watches" program_watching sealed_in a
toggle_watch a  # paused while the second starts: a probe would go round
start_program b
check "the second program watches" program_watching sealed_in b
toggle_watch a
sleep 2
printf 'ten bytes!' | xclip -selection clipboard -i
within 300 sealed_in_either 'ten bytes!'
watch_clipboard 8
check "between two programs with different keys, a copy is sealed once" sealed_in_either 'ten bytes!' ||
  echo "    clipboard: $(clip | head -c 120)"
check "and stays so (the clipboard changed $changes times in 8 s)" [ "$changes" -le 1 ]
check "the clipboard's size stays bounded (at most $largest bytes)" [ "$largest" -lt 200 ]

# Armour of one program's key opens there, and the other leaves the text.
# (Every wait here for a program's result is 30 s: under Wine on a loaded
# machine a program answers late, and a result that comes is all these
# checks ask.)
printf 'for a' | run_cli encrypt --encoding UTF-8 --store "$top/a/Tavrin.dat" --entry a > "$top/a.arm"
xclip -selection clipboard -i < "$top/a.arm"
within 300 holds 'for a'
watch_clipboard 6
check "armour under the first program's key opens to its text" holds 'for a' || echo "    clipboard: $(clip | head -c 120)"
check "and stays so (the clipboard changed $changes times in 6 s)" [ "$changes" -le 1 ]

summary
