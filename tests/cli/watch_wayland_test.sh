#!/usr/bin/env bash
# tavrin-cli watch on a Wayland clipboard (data-control), on a headless sway
# of its own, with wl-copy, wl-paste and a small peer
# (tests/cli/wayland_clipboard_peer.cpp) as the user's other programs.
# Arguments: tavrin-cli, then the peer.
set -u
cli=$1
peer=$2
work=$(mktemp -d)
pids=()
sway_pid=
cleanup() {
  # A background job killed as it starts may run this trap too: only the
  # test itself cleans up.
  [ "$BASHPID" = "$$" ] || return 0
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
cd "$work" || exit 2
printf 'watch-key\n' > key.txt

# The compositor: sway refuses to run as root, so as root it runs as
# nobody, in a runtime folder of its own that root's clients reach.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
as_sway=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody: "$XDG_RUNTIME_DIR"
  chmod o+x "$work"
  as_sway=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
env HOME="$XDG_RUNTIME_DIR" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  "${as_sway[@]}" timeout 170 sway -c /dev/null > sway.log 2>&1 &
sway_pid=$!
if ! within 100 bash -c 'ls "$XDG_RUNTIME_DIR" | grep -qx "wayland-[0-9]*"'; then
  echo "FAILED: sway did not start headless:"
  show sway.log
  exit 1
fi
export WAYLAND_DISPLAY=$(ls "$XDG_RUNTIME_DIR" | grep -x 'wayland-[0-9]*' | head -1)

copy() { printf '%s' "$1" | timeout 5 wl-copy; }
clip() { timeout 5 wl-paste --no-newline 2>/dev/null; }
types() { timeout 5 wl-paste --list-types 2>/dev/null; }
. "$(dirname "${BASH_SOURCE[0]}")/watch_support.sh"

start_watch w1.err --key-file key.txt
check "the watch starts on the Wayland clipboard and says so" \
  grep -q "watching the clipboard of $WAYLAND_DISPLAY (Wayland data-control)" w1.err || show w1.err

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
timeout 5 wl-copy < open.arm
within 50 holds 'open me'
check "armour copied becomes its text" holds 'open me'
offered_private() { types | grep -qx x-kde-passwordManagerHint; }
check "the text is offered private" offered_private
check "the hint says secret" [ "$(timeout 5 wl-paste --no-newline -t x-kde-passwordManagerHint)" = secret ]
check "the armour copied and the text show in one line each, never the text" \
  bash -c "grep -q 'became armour' w1.err && grep -q 'became its text' w1.err && ! grep -q 'open me\|first copy' w1.err"

# A copy that is no UTF-8 stays as copied, the watch says why and goes on
# to the next copy.
printf '\xff\xfe' | timeout 5 wl-copy --type 'text/plain;charset=utf-8'
within 30 grep -q 'not valid UTF-8' w1.err
check "a copy that is no UTF-8 stays as copied" [ "$(clip | od -An -tx1 | tr -d ' \n')" = fffe ]
check "and the watch says so" grep -q 'stays as copied: the text is not valid UTF-8' w1.err || show w1.err
check "and goes on watching" kill -0 "$watch"
copy 'after a refusal'
within 50 armour_of 'after a refusal'
check "the next copy becomes armour" armour_of 'after a refusal'

# A copy marked private (a password manager's) is left alone.
"$peer" --secret 'pass-word' > secret.out &
pids+=($!)
within 30 grep -q copied secret.out
within 50 grep -q 'marked private is left' w1.err || echo "    the watch did not tell the private copy within 5 s"
check "a copy marked private stays as copied" holds 'pass-word'
check "and is told as such" grep -q 'marked private is left' w1.err

# A later copy wins: a slow program gives its text after a newer copy
# came; the older text's result never replaces the newer copy.
"$peer" --delay 1500 'slow old copy' > slow.out &
pids+=($!)
within 30 grep -q copied slow.out
sleep 0.5
copy 'newer copy'
within 60 armour_of 'newer copy'
within 50 grep -q 'newer copy came' w1.err || echo "    the slow copy's result was not told dropped within 5 s"
check "the newer copy's armour is there, not the slow copy's" armour_of 'newer copy'
check "the slow result is told dropped" grep -q 'newer copy came' w1.err || show w1.err

# 5 MB both ways through the pipes; the armour read back opens.
head -c 3750000 /dev/urandom | base64 -w 76 > big.txt
timeout 5 wl-copy < big.txt
big_armour() { timeout 20 wl-paste --no-newline > big.arm 2>/dev/null &&
  "$cli" decrypt --key-file key.txt < big.arm 2>/dev/null | cmp -s - big.txt; }
within 300 big_armour
check "a 5 MB copy becomes armour" big_armour
# The watch's own result is never taken up again: the armour opens once
# another copy has come between.
copy 'a copy between'
within 300 armour_of 'a copy between'
timeout 5 wl-copy < big.arm
big_text() { timeout 20 wl-paste --no-newline 2>/dev/null | cmp -s - big.txt; }
within 300 big_text
check "its 7 MB armour copied becomes the 5 MB text again" big_text

# A program that ends once the watch has read its copy: the result stays.
printf 'given then gone' | timeout 10 wl-copy --foreground --paste-once &
copier=$!
check "the copier ends after the watch has read its copy" gone $copier
within 50 armour_of 'given then gone'
check "its copy becomes armour that stays" armour_of 'given then gone'
# One killed the moment it copied: its copy becomes armour if the watch read
# it in time, else goes with it (or never came); never anything else, and
# the watch goes on.
before=$(clip)
timeout 10 wl-copy --foreground 'killed at once' &
sleep 0.05
kill $!
wait $! 2>/dev/null
sleep 1
armour_or_nothing() { armour_of 'killed at once' || [ -z "$(clip)" ] || [ "$(clip)" = "$before" ]; }
check "a copier killed at once leaves its armour or nothing" armour_or_nothing
copy 'after the killed one'
within 50 armour_of 'after the killed one'
check "and the watch goes on with the next copy" armour_of 'after the killed one'

# Two watches on one compositor would turn each other's results back.
timeout 10 "$cli" watch --key-file key.txt 2> second.err
{ [ $? -eq 2 ] && grep -q 'already runs' second.err; }
check "a second watch is refused with 2" [ $? -eq 0 ]

# SIGUSR1 pauses and resumes.
kill -USR1 "$watch"
within 30 grep -q 'paused:' w1.err
copy 'while paused'
sleep 1
check "paused: a copy stays as copied" holds 'while paused'
kill -USR1 "$watch"
within 30 grep -q 'watching again' w1.err
copy 'after resuming'
within 50 armour_of 'after resuming'
check "resumed: a copy becomes armour" armour_of 'after resuming'

# The end: no clipboard manager takes a result on Wayland; the user is told.
stop_watch TERM
check "SIGTERM ends the watch with 0" [ "$ended" = 0 ]
check "the user is told the result goes with the program" grep -q 'leaves the clipboard with this program' w1.err
check "and nothing failed meanwhile" bash -c "! grep -q 'could not\|refused\|half-way' w1.err" || show w1.err

# --once: the clipboard as it is now, even a copy marked private (a
# deliberate act); it keeps the result until the next copy.
"$peer" --secret 'once secret' > once-peer.out &
pids+=($!)
within 30 grep -q copied once-peer.out
"$cli" watch --once --key-file key.txt 2> once.err &
once=$!
pids+=($once)
within 50 armour_of 'once secret'
check "--once turned the private copy into armour" armour_of 'once secret'
copy 'next copy'
check "--once ends at the next copy" gone $once
wait $once
check "with 0" [ $? -eq 0 ] || show once.err
check "the next copy stays as copied" holds 'next copy'
timeout 5 wl-copy --clear
cleared() { [ -z "$(clip)" ]; }
within 30 cleared || echo "    the clipboard was not cleared within 3 s"
timeout 20 "$cli" watch --once --key-file key.txt 2> empty.err
{ [ $? -eq 1 ] && grep -q 'holds nothing' empty.err; }
check "--once on an empty clipboard exits 1 and says so" [ $? -eq 0 ]

# The watch with age keys, and with a passphrase file.
age_watch_checks age

# A Wayland compositor that cannot be reached, and no X display: one line
# that says what to do.
env WAYLAND_DISPLAY=no-such-display timeout 10 "$cli" watch --key-file key.txt 2> unreached.err
check "Wayland unreached without X: exits 2, suggests XWayland, one line" \
  [ $? -eq 2 ] && grep -q XWayland unreached.err && [ "$(wc -l < unreached.err)" -eq 1 ] || show unreached.err

summary
