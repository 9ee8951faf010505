#!/usr/bin/env bash
# tavrin-cli watch on an X11 clipboard, with xclip and a small peer
# (tests/cli/x11_clipboard_peer.cpp) as the user's other programs. Arguments:
# tavrin-cli, then the peer. Needs an X display (scripts/world gives it one).
set -u
cli=$1
peer=$2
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

copy() { printf '%s' "$1" | xclip -selection clipboard -i; }
targets() { timeout 5 xclip -selection clipboard -o -t TARGETS 2>/dev/null; }
. "$(dirname "${BASH_SOURCE[0]}")/watch_support.sh"

start_watch w1.err --key-file key.txt
check "the watch starts and says so" grep -q 'watching the clipboard of' w1.err || show w1.err

# Copies seconds apart each become armour; our own result is never taken
# for a new copy (it would turn back into the text).
for text in 'first copy' 'second copy, a moment later'; do
  copy "$text"
  within 50 armour_of "$text"
  check "a copy becomes armour: $text" armour_of "$text"
  sleep 1.5
  check "and stays armour: $text" armour_of "$text"
done

# Armour copied becomes its text, offered as private.
printf 'open me' | "$cli" encrypt --key-file key.txt > open.arm
xclip -selection clipboard -i < open.arm
within 50 holds 'open me'
check "armour copied becomes its text" holds 'open me'
check "the text is offered private" bash -c "timeout 5 xclip -selection clipboard -o -t TARGETS | grep -qx x-kde-passwordManagerHint"
check "the hint says secret" [ "$(timeout 5 xclip -selection clipboard -o -t x-kde-passwordManagerHint)" = secret ]
check "the armour copied and the text show in one line each, never the text" \
  bash -c "grep -q 'became armour' w1.err && grep -q 'became its text' w1.err && ! grep -q 'open me\|first copy' w1.err"

# Armour cut short stays as copied, and the user is told why.
for i in 1 2 3 4 5 6 7 8 9 10; do printf 'abcdefghij'; done | "$cli" encrypt --key-file key.txt | head -c 181 > cut.arm
xclip -selection clipboard -i < cut.arm
within 30 grep -q 'cut short' w1.err
check "armour cut short stays as copied" [ "$(clip)" = "$(cat cut.arm)" ]
check "and the watch says it is cut short" grep -q 'stays as copied: the armoured text is cut short' w1.err || show w1.err

# A copy that is no UTF-8 stays as copied, the watch says why and goes on
# to the next copy.
printf '\xff\xfe' | xclip -selection clipboard -t UTF8_STRING -i
within 30 grep -q 'not valid UTF-8' w1.err
check "a copy that is no UTF-8 stays as copied" [ "$(clip | od -An -tx1 | tr -d ' \n')" = fffe ]
check "and the watch says so" grep -q 'stays as copied: the text is not valid UTF-8' w1.err || show w1.err
check "and goes on watching" kill -0 "$watch"
copy 'after a refusal'
within 50 armour_of 'after a refusal'
check "the next copy becomes armour" armour_of 'after a refusal'

# Known answers from the Windows program: its armour of Japanese text
# opens here, and text here is sealed as the Windows program seals it
# (Japanese as Shift-JIS, what Shift-JIS lacks as UTF-8).
printf 'eGTbESeVecKQ1wXUEdFk8XGmUWsPSUqZ1Fdmhrbuap2I1SvQ' > windows.arm
printf 'fixture-key\n' > fixture-key.txt
stop_watch
start_watch w2.err --key-file fixture-key.txt
xclip -selection clipboard -i < windows.arm
within 50 holds '日本語のテキスト'
check "the Windows program's armour of Japanese opens as its text" holds '日本語のテキスト' || show w2.err
stop_watch
start_watch w3.err --key-file key.txt
while IFS='|' read -r name text payload; do
  copy "$text"
  within 50 armour_of "$text"
  clip > "$name.arm"
  check "$name: sealed with the Windows program's payload" \
    [ "$("$cli" decrypt --raw --key-file key.txt < "$name.arm" | od -An -tx1 | tr -d ' \n')" = "$payload" ]
done <<'TABLE'
japanese|日本語|93fa967b8cea
emoji|é 😀|c3a920f09f9880
TABLE

# 5 MB both ways: read in pieces (INCR) from xclip, and served in pieces
# to it; then the armour read back the same way opens.
head -c 3750000 /dev/urandom | base64 -w 76 > big.txt
xclip -selection clipboard -i < big.txt
big_armour() { timeout 20 xclip -selection clipboard -o > big.arm 2>/dev/null &&
  "$cli" decrypt --key-file key.txt < big.arm 2>/dev/null | cmp -s - big.txt; }
within 300 big_armour
check "a 5 MB copy becomes armour, both transfers in pieces" big_armour
# The watch's own result is never taken up again: the armour opens once
# another copy has come between.
copy 'a copy between'
within 300 armour_of 'a copy between'
xclip -selection clipboard -i < big.arm
big_text() { timeout 20 xclip -selection clipboard -o 2>/dev/null | cmp -s - big.txt; }
within 300 big_text
check "its 7 MB armour copied becomes the 5 MB text again" big_text

# A program that ends right after its copy (served our two reads): its
# text is still turned, and the result stays after it. A large text: the
# program has gone before its result is made.
head -c 750000 /dev/urandom | base64 -w 76 > gone.txt
timeout 10 xclip -selection clipboard -i -loops 2 -quiet gone.txt > /dev/null 2>&1 &
copier=$!
check "the copier ends after the watch has read its copy" gone $copier
gone_armour() { timeout 20 xclip -selection clipboard -o > gone.arm 2>/dev/null &&
  "$cli" decrypt --key-file key.txt < gone.arm 2>/dev/null | cmp -s - gone.txt; }
within 100 gone_armour
check "its copy becomes armour that stays" gone_armour
# The same with a small text from a program that ends the moment it has
# given it.
"$peer" copy --end-after-text 'given then gone' > ended.out &
ended_copier=$!
check "a program ending once it gave its text ends" gone $ended_copier
within 50 armour_of 'given then gone'
check "its copy becomes armour that stays too" armour_of 'given then gone'

# A copy marked private (a password manager's) is left alone.
"$peer" copy --secret 'pass-word' > peer.out &
pids+=($!)
within 30 grep -q copied peer.out
within 50 grep -q 'marked private' w3.err || echo "    the watch did not tell the private copy within 5 s"
check "a copy marked private stays as copied" holds 'pass-word'
check "and is told as such" grep -q 'marked private' w3.err

# A later copy wins: a slow program answers after a newer copy came; the
# older text's result never replaces the newer copy.
"$peer" copy --delay 1500 'slow old copy' > slow.out &
pids+=($!)
within 30 grep -q copied slow.out
sleep 0.5
copy 'newer copy'
within 60 armour_of 'newer copy'
within 50 grep -q 'newer copy came' w3.err || echo "    the slow copy's result was not told dropped within 5 s"
check "the newer copy's armour is there, not the slow copy's" armour_of 'newer copy'
check "the slow result is told dropped" grep -q 'newer copy came' w3.err || show w3.err

# Two watches on one display would turn each other's results back.
timeout 10 "$cli" watch --key-file key.txt 2> second.err
{ [ $? -eq 2 ] && grep -q 'already runs' second.err; }
check "a second watch is refused with 2" [ $? -eq 0 ]

# SIGUSR1 pauses and resumes.
kill -USR1 "$watch"
within 30 grep -q 'paused:' w3.err
copy 'while paused'
sleep 1
check "paused: a copy stays as copied" holds 'while paused'
kill -USR1 "$watch"
within 30 grep -q 'watching again' w3.err
copy 'after resuming'
within 50 armour_of 'after resuming'
check "resumed: a copy becomes armour" armour_of 'after resuming'

# The end without a clipboard manager: the user is told.
stop_watch TERM
check "SIGTERM ends the watch with 0" [ "$ended" = 0 ]
check "no manager: the user is told the result goes" grep -q 'no clipboard manager runs' w3.err

# With a manager, the end hands the result to it (SAVE_TARGETS).
"$peer" manager > manager.out &
manager=$!
pids+=($manager)
within 30 grep -q managing manager.out
start_watch w4.err --key-file key.txt
copy 'keep me after the end'
within 50 armour_of 'keep me after the end'
stop_watch INT
check "Ctrl+C ends the watch with 0" [ "$ended" = 0 ]
check "the manager took the result" grep -q saved manager.out || show w4.err
check "the result outlives the watch" armour_of 'keep me after the end'
# A manager that asks for the text with MULTIPLE, as some do.
kill "$manager"
gone "$manager"
"$peer" manager --multiple > manager2.out &
manager=$!
pids+=($manager)
within 30 grep -q managing manager2.out
start_watch w5.err --key-file key.txt
copy 'kept through MULTIPLE'
within 50 armour_of 'kept through MULTIPLE'
stop_watch TERM
check "a manager asking with MULTIPLE takes the result" grep -q saved manager2.out || show w5.err
check "and keeps it" armour_of 'kept through MULTIPLE'

# --once: the clipboard as it is now, even a copy marked private (a
# deliberate act); with a manager running, it hands over and ends.
"$peer" copy --secret 'once secret' > once-peer.out &
pids+=($!)
within 30 grep -q copied once-peer.out
timeout 20 "$cli" watch --once --key-file key.txt 2> once.err
check "--once ends with 0 once the manager keeps the result" [ $? -eq 0 ] || show once.err
check "--once turned the private copy into armour" armour_of 'once secret'
# Without a manager it keeps the result until the next copy.
kill "$manager"
gone "$manager"
timeout 20 "$cli" watch --once --key-file key.txt 2> empty.err
{ [ $? -eq 1 ] && grep -q 'holds nothing' empty.err; }
check "--once on an empty clipboard exits 1 and says so" [ $? -eq 0 ]
"$peer" copy 'once plain' > once-peer2.out &
pids+=($!)
within 30 grep -q copied once-peer2.out
"$cli" watch --once --key-file key.txt 2> once2.err &
once=$!
pids+=($once)
within 50 armour_of 'once plain'
check "--once without a manager: armour served" armour_of 'once plain'
copy 'next copy'
check "--once ends at the next copy" gone $once
check "the next copy stays as copied" holds 'next copy'

# The watch with age keys, and with a passphrase file.
age_watch_checks age

# Only Wayland (no X display): said in one line, with the way out.
env -u DISPLAY WAYLAND_DISPLAY=wayland-0 timeout 10 "$cli" watch --key-file key.txt 2> wayland.err
{ [ $? -eq 2 ] && grep -q XWayland wayland.err &&
  [ "$(wc -l < wayland.err)" -eq 1 ]; }
check "Wayland without XWayland: exits 2, suggests XWayland" [ $? -eq 0 ]

summary
