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
# Prints "N passed, N failed" and succeeds when nothing failed.
summary() {
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}
