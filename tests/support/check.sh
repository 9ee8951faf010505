# The pass/fail count of the shell test scripts: source it, call check,
# and end with the closing line.
failures=0
passes=0
# check runs one command: a condition of several parts is run first, in
# braces, and check then looks at its status ([ $? -eq 0 ]).
check() {  # check NAME CONDITION...
  local name=$1
  shift
  # Each result is printed as it comes, so a run cut short shows how far it got.
  if "$@"; then
    passes=$((passes + 1))
    echo "ok: $name"
  else
    echo "FAILED: $name"
    failures=$((failures + 1))
    return 1
  fi
}
# The message a failed command left, shown under its FAILED line.
show() { sed 's/^/    /' "$1"; }
# Waits up to N tenths of a second for a condition (a command) to hold;
# xclip takes the clipboard a moment after it starts, and the program
# answers after that. The time is the clock's, not a count of tries: a
# condition that runs a Windows program takes most of a second itself.
within() {
  local end=$((${EPOCHREALTIME/./} + $1 * 100000))
  shift
  while :; do
    "$@" && return 0
    [ "${EPOCHREALTIME/./}" -lt "$end" ] || return 1
    sleep 0.1
  done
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
# What the X11 clipboard holds. The owner may be a Windows program that
# does not answer; xclip would wait for it for ever.
clip() { timeout 5 xclip -selection clipboard -o 2>/dev/null; }
# Prints "N passed, N failed" and succeeds when nothing failed.
summary() {
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}
