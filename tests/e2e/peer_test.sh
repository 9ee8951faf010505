#!/usr/bin/env bash
# tavrin-cli (native) and Tavrin.exe (under Wine) read each other's armour
# through the real clipboard: Japanese text and text only UTF-8 can hold.
# Arguments: the native tavrin-cli, Tavrin.exe, then the command that runs
# a Windows program (the Wine runner). Needs an X display (xclip).
set -u
cli=$1
exe=$2
shift 2
runner=("$@")
work=$(mktemp -d)
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
holds() { [ "$(clip)" = "$1" ]; }
is_armour() {
  local now
  now=$(clip)
  [ -n "$now" ] && [ "$now" != "$1" ] &&
    printf '%s' "$now" | "$cli" detect --encoding UTF-8 --store "$work/Tavrin.dat" --entry Peer
}

cp "$exe" "$work/Tavrin.exe"
printf 'peer-master\npeer-sub\n' | "$cli" entries add --encoding UTF-8 --store "$work/Tavrin.dat" Peer
printf '[OPTION]\r\nCLIPVIEW=0\r\nPASSID=Peer\r\n' > "$work/Tavrin.ini"
"${runner[@]}" "$work/Tavrin.exe" &
program=$!
trap 'kill $program 2>/dev/null; rm -rf "$work"' EXIT
check "the program turns a copy into armour within a minute of its start" program_watching is_armour

while IFS= read -r text; do
  # Armour from the command line opens in the program...
  printf '%s' "$text" | "$cli" encrypt --encoding UTF-8 --store "$work/Tavrin.dat" --entry Peer > "$work/a.txt"
  xclip -selection clipboard -i < "$work/a.txt"
  within 150 holds "$text"
  check "the program opens armour of: $text" holds "$text"
  # ...and the program's armour opens on the command line.
  printf '%s' "$text" | xclip -selection clipboard -i
  within 150 is_armour "$text"
  clip > "$work/b.txt"
  check "tavrin-cli opens the program's armour of: $text" \
    [ "$("$cli" decrypt --encoding UTF-8 --store "$work/Tavrin.dat" --entry Peer < "$work/b.txt")" = "$text" ]
done <<'TEXTS'
日本語のテキスト、ｶﾀｶﾅと①
héllo wörld 😀 ¥ ™
TEXTS

summary
