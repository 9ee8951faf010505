# What the watch tests of every road share: source it after check.sh, with
# $cli (tavrin-cli), a pids array and key.txt in the folder, and a clip
# function that prints the clipboard of the road.

# The clipboard holds armour under the key that opens to the text given.
armour_of() {
  local now
  now=$(clip) && [ -n "$now" ] && [ "$now" != "$1" ] &&
    [ "$(printf '%s' "$now" | "$cli" decrypt --encoding UTF-8 --key-file key.txt 2>/dev/null)" = "$1" ]
}
holds() { [ "$(clip)" = "$1" ]; }
# Starts a watch in the background; its standard error goes to the file named.
start_watch() {  # start_watch ERRFILE ARGS...
  local err=$1
  shift
  "$cli" watch --verbose "$@" 2> "$err" &
  watch=$!
  pids+=("$watch")
  # Watching once it has said so; a copy before that would go unseen.
  within 50 grep -qs 'watching\|paused on' "$err"
}
# Ends the watch with a signal, within 10 s; its exit code is in $ended.
stop_watch() {
  kill -"${1:-TERM}" "$watch"
  local i
  for i in $(seq 100); do kill -0 "$watch" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$watch" 2>/dev/null; then kill -KILL "$watch"; ended=timeout; return; fi
  wait "$watch"
  ended=$?
}
# Waits up to 5 s for a background program to end.
gone() { within 50 bash -c "! kill -0 $1 2>/dev/null"; }
