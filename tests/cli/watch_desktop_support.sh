# What the tests of the watch among the desktop's other programs share:
# source it after watch_support.sh.

# A program the test needs that is not installed fails the test's line: a
# test that cannot run never passes for nothing.
needs() {  # needs PROGRAM NAME
  command -v "$1" > /dev/null 2>&1 && return 0
  check "$2 ($1 is not installed: scripts/lib.sh installs it)" false
  return 1
}
# The watch's resident memory at its peak, in MB.
peak_mb() { awk '/^VmHWM/ { print int($2 / 1024) }' "/proc/$1/status" 2>/dev/null; }
# Keeps a runaway from taking the machine: the program is killed once its
# resident memory passes the MB given (the test then fails on it).
guard_memory() {  # guard_memory PID MB
  (
    while kill -0 "$1" 2>/dev/null; do
      r=$(awk '/^VmRSS/ { print int($2 / 1024) }' "/proc/$1/status" 2>/dev/null)
      if [ "${r:-0}" -gt "$2" ]; then
        echo "killed at $r MB" > "guard.$1"
        kill -KILL "$1"
      fi
      sleep 0.05
    done
  ) &
  pids+=($!)
}
# Milliseconds since the epoch.
now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }
# Ends the watch with a signal and tells how long it took in $took (ms).
timed_stop() {  # timed_stop [SIGNAL]
  local start
  start=$(now_ms)
  stop_watch "${1:-TERM}"
  took=$(($(now_ms) - start))
}
# The lines the watch said that match a pattern.
told() { grep -c -- "$1" "$2"; }
# The exit codes the user unit tells systemd never to restart on.
unit_prevents() {
  sed -n 's/^RestartPreventExitStatus=//p' "$(dirname "${BASH_SOURCE[0]}")/../../contrib/tavrin-watch.service" |
    tr ' ' '\n' | grep -qx "$1"
}
# The last lines a program said, under a FAILED line.
show_tail() { tail -n 8 "$1" | sed 's/^/    /'; }
