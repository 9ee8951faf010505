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
# What the X11 clipboard holds.
clip() { xclip -selection clipboard -o 2>/dev/null; }
# Prints "N passed, N failed" and succeeds when nothing failed.
summary() {
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}
