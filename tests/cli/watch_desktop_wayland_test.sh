#!/usr/bin/env bash
# tavrin-cli watch on a Wayland clipboard among the desktop's other
# programs, on a headless sway of its own (with XWayland): clipman,
# pastes through XWayland, small hostile programs of the test's own
# (tests/cli/wayland_hostile_peer.cpp), and the session's start of the
# watch's unit. Arguments: tavrin-cli, then the hostile peer.
set -u
cli=$1
hostile=$2
work=$(mktemp -d)
pids=()
sway_pid=
cleanup() {
  [ "$BASHPID" = "$$" ] || return 0
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../support/check.sh"
cd "$work" || exit 2
printf 'watch-key\n' > key.txt
export HOME=$work/home
mkdir -p "$HOME/.local/share"

# The session's own start-up: a systemctl that only notes what it was
# asked, found first on sway's path.
mkdir -m 755 bin
cat > bin/systemctl <<'EOF'
#!/bin/sh
echo "$* WAYLAND_DISPLAY=$WAYLAND_DISPLAY" >> "$XDG_RUNTIME_DIR/systemctl.log"
EOF
chmod 755 bin/systemctl
# The compositor, as the suites run it (as nobody when root), with
# XWayland, telling its X display, and the watch's sway lines included.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
# The compositor's user may not reach into the checkout (a clone in a
# folder closed to others): what it reads and runs is copied here.
cp "$here/../../contrib/sway/tavrin-watch" sway-lines
cp "$cli" bin/tavrin-cli
session_cli=$work/bin/tavrin-cli
cat > sway.config <<EOF
xwayland enable
exec sh -c 'echo "\$DISPLAY" > "\$XDG_RUNTIME_DIR/x-display"'
include $work/sway-lines
EOF
as_sway=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody: "$XDG_RUNTIME_DIR"
  chmod o+rx "$work"
  chmod o+r sway.config sway-lines
  as_sway=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
env HOME="$XDG_RUNTIME_DIR" PATH="$work/bin:$PATH" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
  WLR_RENDERER=pixman "${as_sway[@]}" timeout 280 sway -c "$work/sway.config" > sway.log 2>&1 &
sway_pid=$!
if ! within 100 bash -c 'ls "$XDG_RUNTIME_DIR" | grep -qx "wayland-[0-9]*"'; then
  echo "FAILED: sway did not start headless:"
  show sway.log
  exit 1
fi
socket=$(ls "$XDG_RUNTIME_DIR" | grep -x 'wayland-[0-9]*' | head -1)
export WAYLAND_DISPLAY=$socket

copy() { printf '%s' "$1" | timeout 5 wl-copy; }
clip() { timeout 5 wl-paste --no-newline 2>/dev/null; }
types() { timeout 5 wl-paste --list-types 2>/dev/null; }
. "$here/watch_support.sh"
. "$here/watch_desktop_support.sh"
sealed() { printf '%s' "$1" | "$cli" encrypt --encoding UTF-8 --key-file key.txt; }
rewrites() { grep -c 'became' "$1"; }

# The session starts the unit: sway's lines hand the display to the user
# manager, then start the watch.
within 50 test -s "$XDG_RUNTIME_DIR/systemctl.log"
started() {
  grep -q "import-environment.*WAYLAND_DISPLAY.* WAYLAND_DISPLAY=$socket" "$XDG_RUNTIME_DIR/systemctl.log" &&
    grep -A9 import-environment "$XDG_RUNTIME_DIR/systemctl.log" | grep -q 'start tavrin-watch'
}
check "sway's lines import the display, then start the unit" started || show "$XDG_RUNTIME_DIR/systemctl.log"

# Every paste served: the older text types too.
start_watch w1.err --key-file key.txt
copy 'pasted as any type'
within 50 armour_of 'pasted as any type'
armour=$(clip)
for type in TEXT STRING text/plain UTF8_STRING; do
  check "the armour is offered and pasted as $type" \
    [ "$(timeout 5 wl-paste --no-newline -t "$type" 2>/dev/null)" = "$armour" ]
done
# One watch a session: the compositor spelled another way.
timeout 10 env WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$socket" "$cli" watch --key-file key.txt 2> second.err
{ [ $? -eq 2 ] && grep -q 'already runs' second.err; }
check "a second watch naming the compositor by its path is refused" [ $? -eq 0 ] || show_tail second.err
stop_watch

# XWayland, as the compositor's own user reaches it (it lets in no other):
# an X11 watch on it is refused while the Wayland watch runs. (A headless
# sway bridges no clipboard to XWayland, wl-copy's neither: X programs'
# pastes are tried on the X11 road.)
within 50 test -s "$XDG_RUNTIME_DIR/x-display"
xdisplay=$(cat "$XDG_RUNTIME_DIR/x-display" 2>/dev/null)
if needs Xwayland "the watch beside XWayland"; then
  session=("${as_sway[@]}" env HOME="$XDG_RUNTIME_DIR" DISPLAY="$xdisplay")
  "${session[@]}" "$session_cli" watch --verbose --key-file "$work/key.txt" 2> "$XDG_RUNTIME_DIR/xw.err" &
  session_watch=$!
  pids+=($session_watch)
  within 50 grep -qs watching "$XDG_RUNTIME_DIR/xw.err"
  "${session[@]}" env -u WAYLAND_DISPLAY timeout 10 "$session_cli" watch --key-file "$work/key.txt" 2> x11.err
  { [ $? -eq 2 ] && grep -q 'already runs' x11.err; }
  check "an X11 watch on the same session's XWayland is refused" [ $? -eq 0 ] || show_tail x11.err
  kill "$session_watch"
  gone "$session_watch"
fi

# Its own result served again is no new copy: clipman at its defaults, and
# a program that serves every copy again without the watch's own mark.
if needs clipman "clipman's re-serve starts no loop"; then
  wl-paste -t text --watch clipman store --histpath="$work/clipman.json" > clipman.log 2>&1 &
  clipman=$!
  pids+=($clipman)
  sleep 0.5
  start_watch w2.err --key-file key.txt
  copy 'beside clipman'
  within 300 armour_of 'beside clipman'
  sleep 2
  check "beside clipman a copy stays armour" armour_of 'beside clipman'
  check "and is rewritten once ($(rewrites w2.err) times)" [ "$(rewrites w2.err)" -eq 1 ] || show_tail w2.err
  sealed 'opened beside clipman' | timeout 5 wl-copy
  within 300 holds 'opened beside clipman'
  sleep 2
  check "opened text beside clipman stays opened" holds 'opened beside clipman'
  check "and is rewritten once" [ "$(rewrites w2.err)" -eq 2 ]
  stop_watch
  kill "$clipman"
fi
"$hostile" reserve > reserve.out &
reserver=$!
pids+=($reserver)
within 30 grep -q reserving reserve.out
start_watch w3.err --key-file key.txt
copy 'served again'
within 300 armour_of 'served again'
sleep 2
check "a copy served again by another program stays armour" armour_of 'served again'
check "and is rewritten once ($(rewrites w3.err) times)" [ "$(rewrites w3.err)" -eq 1 ] || show_tail w3.err
stop_watch
kill "$reserver"

# The safety net: decrypted text cleared when its time is up; SIGUSR2
# puts back the copy as it was.
start_watch w4.err --key-file key.txt --clear-after 10
sealed 'cleared in ten' | timeout 5 wl-copy
within 30 holds 'cleared in ten'
sleep 8
check "the opened text is there before its time" holds 'cleared in ten'
within 40 bash -c '[ -z "$(timeout 5 wl-paste --no-newline 2>/dev/null)" ]'
check "and cleared when its time is up" [ -z "$(clip)" ]
copy 'undo me'
within 300 armour_of 'undo me'
kill -USR2 "$watch"
within 300 holds 'undo me'
sleep 1
check "SIGUSR2 puts back the copy as it was, and it stays" holds 'undo me'
check "and the watch goes on" kill -0 "$watch"
stop_watch

# A signal while the watch still starts (here: a compositor that never
# answers) never kills it: SIGUSR1 is caught from the start of main.
python3 - "$work/silent.sock" > /dev/null 2>&1 <<'PY' &
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(1)
c, _ = s.accept()
time.sleep(1.5)
PY
pids+=($!)
within 30 test -S "$work/silent.sock"
env -u DISPLAY WAYLAND_DISPLAY="$work/silent.sock" "$cli" watch --key-file key.txt 2> starting.err &
starting=$!
sleep 0.5
kill -USR1 "$starting"
wait "$starting"
code=$?
check "SIGUSR1 while the watch starts does not end it (it ends with 2 when the compositor goes: $code)" [ "$code" -eq 2 ]

# A source that writes without end: the watch stays small, says so once,
# and while one trickles in, a newer copy, a signal or the compositor's end
# is seen at once.
start_watch w5.err --key-file key.txt
guard_memory "$watch" 400
"$hostile" trickle > endless.out &
pids+=($!)
within 30 grep -q copied endless.out
sleep 0.3
copy 'newer than the endless copy'
within 300 armour_of 'newer than the endless copy'
check "a copy made during an endless transfer becomes armour at once" armour_of 'newer than the endless copy'
"$hostile" endless > endless2.out &
pids+=($!)
within 30 grep -q copied endless2.out
within 200 grep -q 'larger than' w5.err
check "an endless copy stays as copied, and the watch says it is too large" grep -q 'larger than' w5.err || show_tail w5.err
check "once" [ "$(told 'larger than' w5.err)" -eq 1 ]
check "the watch stayed small (peak $(peak_mb "$watch") MB)" [ "$(peak_mb "$watch")" -lt 200 ]
copy 'after the endless copy'
within 50 armour_of 'after the endless copy'
check "and goes on with the next copy" armour_of 'after the endless copy'
"$hostile" trickle > endless3.out &
pids+=($!)
within 30 grep -q copied endless3.out
sleep 0.5
timed_stop TERM
check "SIGTERM during an endless transfer ends the watch within 2 s (took $took ms)" [ "$took" -lt 2000 ]
check "the guard never had to stop it" [ ! -e "guard.$watch" ]
# The compositor ends during an endless transfer: the watch fails at once,
# and the unit brings it back.
start_watch w6.err --key-file key.txt
"$hostile" trickle > endless4.out &
pids+=($!)
within 30 grep -q copied endless4.out
sleep 0.5
kill "$sway_pid"
check "the compositor's end during a transfer ends the watch" gone "$watch"
wait "$watch"
code=$?
{ [ "$code" -ne 0 ] && ! unit_prevents "$code"; }
check "with a failure code ($code), which the unit retries" [ $? -eq 0 ] || show_tail w6.err

summary
