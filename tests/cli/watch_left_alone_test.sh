#!/usr/bin/env bash
# What tavrin-cli watch leaves as copied, as the Windows program does:
# armour that does not open under its keys (another watcher's result,
# another key's armour) is never sealed again by the watch, and it says so
# once; --once, a deliberate act, seals it. A line break after a whole
# armour is the text's own. Arguments: tavrin-cli. Needs an X display (run
# under xvfb-run -a).
set -u
cli=$1
work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
cd "$work" || exit 2
printf 'watch-key\n' > key.txt
printf 'their-key\n' > theirs.txt
copy() { printf '%s' "$1" | xclip -selection clipboard -i; }
. "$(dirname "${BASH_SOURCE[0]}")/watch_support.sh"

start_watch w1.err --key-file key.txt
check "the watch starts" grep -q 'watching the clipboard of' w1.err || show w1.err

# Armour under other keys, whole, with or without a line break after it.
n=0
for after in '' '\n' '\r\n'; do
  n=$((n + 1))
  { printf 'their text %s' "$n" | "$cli" encrypt --key-file theirs.txt; printf "$after"; } > theirs$n.arm
  told=$(grep -c 'stays as copied' w1.err)
  xclip -selection clipboard -i < theirs$n.arm
  sleep 2
  check "armour under other keys stays as copied (case $n)" [ "$(clip | od -An -tx1)" = "$(od -An -tx1 < theirs$n.arm)" ] ||
    echo "    clipboard: $(clip | head -c 80)"
  check "and the watch says so once (case $n)" [ $(($(grep -c 'stays as copied' w1.err) - told)) -eq 1 ] || show w1.err
done
check "it says the armour is under other keys, never its text" \
  bash -c "grep -q 'other keys' w1.err && ! grep -q 'their text' w1.err" || show w1.err

# A line break after a whole armour stays the text's own.
{ printf 'opened here' | "$cli" encrypt --key-file key.txt; printf '\r\n'; } > ours.arm
xclip -selection clipboard -i < ours.arm
within 50 holds $'opened here\r'
check "armour with a line break after it opens to its text and the line break" \
  [ "$(clip | od -An -tx1)" = "$(printf 'opened here\r\n' | od -An -tx1)" ] || echo "    clipboard: $(clip | od -c | head -3)"
stop_watch

# --once is deliberate: it seals armour under other keys.
xclip -selection clipboard -i < theirs1.arm
sleep 0.5
"$cli" watch --once --key-file key.txt 2> once.err &
once=$!
pids+=("$once")
sealed_again() {
  local now
  now=$(clip) && [ "$(printf '%s' "$now" | "$cli" decrypt --key-file key.txt 2>/dev/null | od -An -tx1)" = \
    "$(od -An -tx1 < theirs1.arm)" ]
}
within 50 sealed_again
check "--once seals armour under other keys" sealed_again || show once.err
copy 'next'
gone "$once"

summary
