#!/usr/bin/env bash
# tavrin-cli watch on an X11 clipboard among the desktop's other programs:
# Debian's clipboard managers (Diodon, CopyQ, xfce4-clipman), pastes that
# ask for the older text types (xclip, Tk), and small hostile programs of
# the test's own (tests/cli/x11_hostile_peer.cpp). Arguments: tavrin-cli,
# then the hostile peer. Needs an X display of its own (xvfb-run -a) and
# runs the managers on a session bus of its own.
set -u
# A session bus of its own, for the managers that need one.
if [ -z "${TAVRIN_TEST_BUS:-}" ] && command -v dbus-run-session > /dev/null; then
  TAVRIN_TEST_BUS=1 exec dbus-run-session -- bash "$(readlink -f "${BASH_SOURCE[0]}")" "$@" 2> >(grep -v '^dbus-daemon' >&2)
fi
cli=$1
hostile=$2
work=$(mktemp -d)
pids=()
cleanup() {
  [ "$BASHPID" = "$$" ] || return 0
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../support/check.sh"
cd "$work" || exit 2
printf 'watch-key\n' > key.txt
# The managers keep their files and settings here, not in the user's.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache GSETTINGS_BACKEND=keyfile XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

copy() { printf '%s' "$1" | xclip -selection clipboard -i; }
# Under a FAILED line: what the clipboard holds now, and what a peer said.
holding() {  # holding PEER-OUTPUT
  echo "    the clipboard holds: $(clip | head -c 100)"
  show_tail "$1"
}
targets() { timeout 5 xclip -selection clipboard -o -t TARGETS 2>/dev/null; }
. "$here/watch_support.sh"
. "$here/watch_desktop_support.sh"
sealed() { printf '%s' "$1" | "$cli" encrypt --encoding UTF-8 --key-file key.txt; }
rewrites() { grep -c 'became' "$1"; }
# The clipboard's owner ends: nothing left to paste.
empty_clipboard() { ! timeout 2 xclip -selection clipboard -o > /dev/null 2>&1; }

# Every paste served: the older text types, Latin-1 where the text fits it.
start_watch w1.err --key-file key.txt
copy 'pasted as any type'
within 50 armour_of 'pasted as any type'
armour=$(clip)
for type in STRING TEXT text/plain text/plain\;charset=utf-8 UTF8_STRING; do
  check "the armour is pasted as $type" [ "$(timeout 5 xclip -selection clipboard -o -t "$type" 2>/dev/null)" = "$armour" ]
done
tk_paste() { printf 'puts -nonewline [clipboard get]; exit\n' | timeout 10 wish 2>/dev/null; }
if needs wish "Tk's clipboard get pastes the armour"; then
  check "Tk's clipboard get pastes the armour" [ "$(tk_paste)" = "$armour" ]
fi
sealed 'café' | xclip -selection clipboard -i
within 50 holds 'café'
check "opened text that fits Latin-1 is offered as STRING" bash -c "timeout 5 xclip -selection clipboard -o -t TARGETS | grep -qx STRING"
check "and pasted as STRING in Latin-1" \
  [ "$(timeout 5 xclip -selection clipboard -o -t STRING | od -An -tx1 | tr -d ' \n')" = 636166e9 ]
if command -v wish > /dev/null; then check "Tk's clipboard get pastes the opened text" [ "$(tk_paste)" = 'café' ]; fi
sealed '日本語' | xclip -selection clipboard -i
within 50 holds '日本語'
check "text Latin-1 cannot hold is not offered as STRING" bash -c "! timeout 5 xclip -selection clipboard -o -t TARGETS | grep -qx STRING"
check "and pasted as TEXT whole" [ "$(timeout 5 xclip -selection clipboard -o -t TEXT)" = '日本語' ]
stop_watch

# Its own result served again by another program is no new copy: a
# program that serves every copy again never starts a loop.
"$hostile" reserve > reserve.out &
reserver=$!
pids+=($reserver)
within 30 grep -q reserving reserve.out
start_watch w2.err --key-file key.txt
for text in 'served again one' 'served again two'; do
  copy "$text"
  within 30 armour_of "$text"
  sleep 1
  check "a copy served again by another program stays armour: $text" armour_of "$text" || holding reserve.out
done
check "each copy was rewritten once, never opened again" [ "$(rewrites w2.err)" -eq 2 ] || show_tail w2.err
sealed 'opened once' | xclip -selection clipboard -i
within 30 holds 'opened once'
sleep 1
check "opened text served again stays opened" holds 'opened once' || holding reserve.out
check "and was rewritten once" [ "$(rewrites w2.err)" -eq 3 ] || show_tail w2.err
stop_watch
kill "$reserver"

# Diodon with "synchronize clipboards": the selected text goes to the
# clipboard and back; no copy ends as plain text.
if needs diodon "Diodon's synchronisation leaves every copy armour"; then
  gsettings set net.launchpad.Diodon.clipboard synchronize-clipboards true
  gsettings set net.launchpad.Diodon.clipboard use-primary true
  diodon > diodon.log 2>&1 &
  diodon=$!
  pids+=($diodon)
  # Ready once it has moved a selection to the clipboard.
  diodon_ready() { printf 'probe %s' "$1" | xclip -selection primary -i; within 10 holds "probe $1"; }
  ready=0
  for i in $(seq 20); do diodon_ready "$i" && { ready=1; break; }; done
  check "Diodon runs and synchronises" [ "$ready" -eq 1 ] || show_tail diodon.log
  start_watch w3.err --key-file key.txt
  plain=0
  for i in $(seq 8); do
    # As a terminal copies: the selection, then the clipboard.
    printf 'synced copy %s' "$i" | xclip -selection primary -i
    copy "synced copy $i"
    sleep 1
    armour_of "synced copy $i" || plain=$((plain + 1))
  done
  check "beside Diodon's synchronisation every copy ends as armour ($plain of 8 did not)" [ "$plain" -eq 0 ]
  check "and no result was opened again" [ "$(told 'became its text' w3.err)" -eq 0 ] || show_tail w3.err
  stop_watch
  kill "$diodon"
  gone "$diodon"
fi

# Limits: an owner sending INCR pieces without end, a TARGETS list without
# end, one property far past a copy's limit. The watch stays small, says
# so once, and a newer copy made meanwhile wins at once.
start_watch w4.err --key-file key.txt
guard_memory "$watch" 400
"$hostile" endless-incr > incr.out &
pids+=($!)
within 30 grep -q copied incr.out
sleep 0.3
copy 'newer than the endless copy'
within 30 armour_of 'newer than the endless copy'
check "a copy made during an endless transfer becomes armour at once" armour_of 'newer than the endless copy'
"$hostile" endless-incr > incr2.out &
pids+=($!)
within 30 grep -q copied incr2.out
within 200 grep -q 'larger than' w4.err
check "an endless INCR copy stays as copied, and the watch says it is too large" grep -q 'larger than' w4.err
"$hostile" endless-incr --targets > targets.out &
pids+=($!)
within 30 grep -q copied targets.out
within 200 bash -c "[ \$(grep -c 'larger than' w4.err) -ge 2 ]"
check "so does an endless TARGETS list" [ "$(told 'larger than' w4.err)" -ge 2 ]
"$hostile" big-property 100 > big.out &
pids+=($!)
within 30 grep -q copied big.out
within 300 bash -c "[ \$(grep -c 'larger than' w4.err) -ge 3 ]"
check "and a single property of 100 MB" [ "$(told 'larger than' w4.err)" -ge 3 ] || show_tail w4.err
check "each too large copy is told once" [ "$(told 'larger than' w4.err)" -eq 3 ]
check "the watch stayed small (peak $(peak_mb "$watch") MB)" [ "$(peak_mb "$watch")" -lt 200 ]
copy 'after the large copies'
within 50 armour_of 'after the large copies'
check "and goes on with the next copy" armour_of 'after the large copies'
"$hostile" endless-incr > incr3.out &
pids+=($!)
within 30 grep -q copied incr3.out
sleep 0.5
timed_stop TERM
check "SIGTERM during an endless transfer ends the watch within 2 s (took $took ms)" [ "$took" -lt 2000 ]
check "the guard never had to stop it" [ ! -e "guard.$watch" ]

# The hand-over at the end: a manager that never answers SAVE_TARGETS is
# waited for 2 s at most, and the watch says it did not answer.
"$hostile" silent-manager > silent.out &
silent=$!
pids+=($silent)
within 30 grep -q managing silent.out
start_watch w5.err --key-file key.txt
copy 'handed to no one'
within 30 armour_of 'handed to no one'
timed_stop TERM
check "a silent manager holds the end 2 s at most (took $took ms)" [ "$took" -lt 3000 ]
check "and the watch says it did not answer" grep -q 'did not answer' w5.err || show_tail w5.err
copy 'once to no one'
start=$(now_ms)
timeout 20 "$cli" watch --once --key-file key.txt 2> once.err
took=$(($(now_ms) - start))
check "--once beside a silent manager ends within 3 s (took $took ms)" [ "$took" -lt 3000 ]
kill "$silent"
gone "$silent"
if needs xfce4-clipman "xfce4-clipman's hand-over is bounded"; then
  xfce4-clipman > clipman.log 2>&1 &
  xfce=$!
  pids+=($xfce)
  within 100 "$hostile" owned CLIPBOARD_MANAGER
  check "xfce4-clipman runs and owns CLIPBOARD_MANAGER" "$hostile" owned CLIPBOARD_MANAGER || show_tail clipman.log
  start_watch w6.err --key-file key.txt
  copy 'beside xfce4-clipman'
  within 30 armour_of 'beside xfce4-clipman'
  timed_stop TERM
  check "beside xfce4-clipman the end takes 2 s at most (took $took ms)" [ "$took" -lt 3000 ]
  # xfce4-clipman at times takes the result up itself before the end; then
  # it holds the clipboard and there is nothing to hand over.
  manager_told() { grep -q 'did not answer' w6.err || grep -q 'served again by another program' w6.err; }
  check "and says the manager did not answer, or that it holds the result itself" manager_told || show_tail w6.err
  kill "$xfce"
  gone "$xfce"
fi
# CopyQ keeps the clipboard itself and owns no CLIPBOARD_MANAGER: the end
# names it, and never says no manager runs.
if needs copyq "the end names CopyQ"; then
  QT_QPA_PLATFORM=xcb copyq > copyq.log 2>&1 &
  copyq=$!
  pids+=($copyq)
  # Ready once a copy shows in its history.
  kept() { [ "$(QT_QPA_PLATFORM=xcb timeout 5 copyq read 0 2> /dev/null)" = "$1" ]; }
  ready=0
  for i in $(seq 20); do
    copy "before the watch $i"
    within 10 kept "before the watch $i" && { ready=1; break; }
  done
  check "CopyQ runs and keeps a history" [ "$ready" -eq 1 ] || show_tail copyq.log
  start_watch w7.err --key-file key.txt
  copy 'beside copyq'
  within 30 armour_of 'beside copyq'
  sleep 1
  stop_watch TERM
  check "beside CopyQ the end does not say no manager runs" bash -c "! grep -q 'no clipboard manager runs' w7.err" || show_tail w7.err
  check "and names CopyQ" grep -qi copyq w7.err
  QT_QPA_PLATFORM=xcb timeout 5 copyq exit > /dev/null 2>&1
  gone "$copyq" || kill "$copyq"
fi

# The safety net: decrypted text cleared after --clear-after seconds while
# it is still the clipboard; SIGUSR2 undoes the last replacement.
timeout 5 "$cli" watch --clear-after 9 --key-file key.txt 2> range.err
check "--clear-after below 10 s is refused with 2" [ $? -eq 2 ]
start_watch w8.err --key-file key.txt --clear-after 10
sealed 'cleared in ten' | xclip -selection clipboard -i
within 30 holds 'cleared in ten'
sleep 8
check "the opened text is there before its time" holds 'cleared in ten'
within 40 empty_clipboard
check "and cleared when its time is up" empty_clipboard
copy 'sealed, never cleared'
within 30 armour_of 'sealed, never cleared'
stop_watch
start_watch w9.err --key-file key.txt
copy 'undo me'
within 30 armour_of 'undo me'
kill -USR2 "$watch"
within 30 holds 'undo me'
sleep 1
check "SIGUSR2 puts back the copy as it was, and it stays" holds 'undo me'
check "and the watch goes on" kill -0 "$watch"
sealed 'close me again' > again.arm
xclip -selection clipboard -i < again.arm
within 30 holds 'close me again'
kill -USR2 "$watch"
within 30 holds "$(cat again.arm)"
check "SIGUSR2 after an opening puts the armour back" holds "$(cat again.arm)"
stop_watch

# The store followed: new keys of the active entry apply from the next
# copy; a store that no longer opens is said once, the last keys kept.
printf 'first-master\n\n' | "$cli" entries add --store s.dat Family
start_watch w10.err --store s.dat --entry Family
copy 'under the first keys'
opens_under() { [ "$(clip | "$cli" decrypt --encoding UTF-8 --store s.dat --entry Family 2>/dev/null)" = "$1" ]; }
within 30 opens_under 'under the first keys'
check "sealed under the entry's keys" opens_under 'under the first keys'
printf 'second-master\n\n' | "$cli" entries add --store s.dat Family
sleep 1.1
copy 'under the second keys'
within 30 opens_under 'under the second keys'
check "the entry's new keys seal the next copy" opens_under 'under the second keys'
cp s.dat good.dat
printf 'not a store' > s.dat
copy 'under the kept keys one'
sleep 1
copy 'under the kept keys two'
opens_under_kept() { [ "$(clip | "$cli" decrypt --encoding UTF-8 --store good.dat --entry Family 2>/dev/null)" = "$1" ]; }
within 30 opens_under_kept 'under the kept keys two'
check "a store that no longer opens leaves the last keys" opens_under_kept 'under the kept keys two'
check "and is said once" [ "$(told 'no longer opens' w10.err)" -eq 1 ] || show_tail w10.err
stop_watch

# The service: signals are taken from the start; exit codes say what
# happened, and the unit retries only what may mend itself.
early=0
# Caught by the program itself (its SigCgt mask has SIGUSR1).
catches_usr1() { [ $((0x$(awk '/^SigCgt/ { print $2 }' "/proc/$1/status" 2>/dev/null) & 0x200)) -ne 0 ]; }
for i in 1 2 3; do
  "$cli" watch --verbose --key-file key.txt 2> early.err &
  p=$!
  # The signal comes the moment the program takes it, some 20 ms before the
  # watch is ready. No program takes a signal before its own code runs (a
  # sanitizer's start on a busy machine can take a second); one that has
  # not taken it after 5 s is killed by it, and fails.
  until grep -qs libX11 "/proc/$p/maps"; do :; done
  loaded=$(now_ms)
  until catches_usr1 $p || [ $(($(now_ms) - loaded)) -ge 5000 ]; do :; done
  kill -USR1 $p
  # A slow start (sanitizers, a busy machine) says it later, not never.
  within 100 grep -qs 'paused' early.err
  kill -0 $p 2>/dev/null && grep -q 'paused' early.err && early=$((early + 1))
  kill $p 2>/dev/null
  wait $p 2>/dev/null
done
check "SIGUSR1 at once after the start pauses the watch, never kills it ($early of 3)" [ "$early" -eq 3 ]
timeout 5 "$cli" watch --store missing.dat --entry Family 2> /dev/null
code=$?
check "a missing store is a configuration error the unit does not retry ($code)" unit_prevents "$code"
timeout 5 "$cli" watch --store good.dat --entry Nobody 2> /dev/null
code=$?
check "a missing entry too ($code)" unit_prevents "$code"
env -u DISPLAY -u WAYLAND_DISPLAY timeout 5 "$cli" watch --key-file key.txt 2> /dev/null
code=$?
check "no display too ($code)" unit_prevents "$code"
# A display that goes away: the watch fails, and the unit brings it back.
Xvfb -displayfd 3 -nolisten tcp 3> lost.display 2> /dev/null &
xvfb=$!
pids+=($xvfb)
within 50 test -s lost.display
DISPLAY=:$(cat lost.display) "$cli" watch --verbose --key-file key.txt 2> lost.err &
lost=$!
pids+=($lost)
within 50 grep -qs watching lost.err
kill "$xvfb"
check "the watch ends when its display goes" gone "$lost"
wait "$lost"
code=$?
{ [ "$code" -ne 0 ] && ! unit_prevents "$code"; }
check "with a failure code ($code), which the unit retries" [ $? -eq 0 ]

summary
