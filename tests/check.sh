# The pass/fail count of the shell test scripts: source it, call check,
# and end with the closing line.
failures=0
passes=0
check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then passes=$((passes + 1)); else echo "FAILED: $name"; failures=$((failures + 1)); return 1; fi
}
# The message a failed command left, shown under its FAILED line.
show() { sed 's/^/    /' "$1"; }
# Waits up to N tenths of a second for a condition (a command) to hold;
# xclip takes the clipboard a moment after it starts, and the program
# answers after that.
within() {
  local i tenths=$1
  shift
  for i in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
# Copies a probe every 2 s until the program turns one into armour (the
# command given, with the probe's text, says so), for up to a minute: a
# first start in a new Wine prefix can take many seconds, and nothing else
# shows it (the tray's window may be left from an earlier program).
program_watching() {
  local i
  for i in $(seq 30); do
    printf 'ready %s' "$i" | xclip -selection clipboard -i
    within 20 "$@" "ready $i" && return 0
  done
  return 1
}
# What the X11 clipboard holds.
clip() { xclip -selection clipboard -o 2>/dev/null; }
# Prints "N passed, N failed" and succeeds when nothing failed.
summary() {
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}
