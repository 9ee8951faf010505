# What the watch tests of every road share: source it after check.sh, with
# $cli (tavrin-cli), a pids array and key.txt in the folder, and a clip
# function that prints the clipboard of the road.
# age_passphrase (age with $passphrase typed) is the age peers' own.
. "$(dirname "${BASH_SOURCE[0]}")/../age/peer_support.sh"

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

# The watch with age keys, on the road's copy and clip, with Debian's age as
# the peer (its passphrases typed through expect): a copy becomes age armour
# to the recipient and to the identity's own, which age opens; age's armour
# copied becomes its text; neither result is taken up again. No watch runs
# before or after.
age_opens() {  # age_opens IDENTITY TEXT: the clipboard is age armour that age opens to TEXT
  local now
  now=$(clip) && [ "${now:0:34}" = "-----BEGIN AGE ENCRYPTED FILE-----" ] &&
    [ "$(printf '%s\n' "$now" | age -d -i "$1" 2>/dev/null)" = "$2" ]
}
age_watch_checks() {  # age_watch_checks ERRFILE-PREFIX
  age-keygen -o mine.key 2>/dev/null
  age-keygen -o friend.key 2>/dev/null
  start_watch "$1-keys.err" --identity mine.key --recipient "$(age-keygen -y friend.key)"
  copy 'a copy for age'
  within 50 age_opens mine.key 'a copy for age'
  check "age keys: a copy becomes armour that age -d -i opens with the identity" age_opens mine.key 'a copy for age'
  check "age keys: and with the recipient's identity" age_opens friend.key 'a copy for age'
  # Served again by another program (as a clipboard manager does), it is
  # still the watch's own result.
  copy "$(clip)"
  sleep 1.5
  check "age keys: the armour served again is not taken up again" age_opens mine.key 'a copy for age'
  printf '日本語, age も' | age -a -r "$(age-keygen -y mine.key)" > theirs.age
  copy "$(cat theirs.age)"
  within 50 holds '日本語, age も'
  check "age keys: age -a armour copied becomes its text" holds '日本語, age も' || show "$1-keys.err"
  copy "$(clip)"
  sleep 1.5
  check "age keys: the text served again is not sealed again" holds '日本語, age も'
  stop_watch
  printf 'a watch passphrase, 日本語\n' > pass.txt
  passphrase=$(head -n 1 pass.txt)
  start_watch "$1-pass.err" --passphrase-file pass.txt
  copy 'sealed by passphrase'
  # Its last line ended as a file's (wl-paste may drop it).
  passphrase_armour() { printf '%s\n' "$(clip)" > pass.age && [ "$(head -c 34 pass.age)" = "-----BEGIN AGE ENCRYPTED FILE-----" ]; }
  within 100 passphrase_armour
  age_passphrase -d -o pass-back.txt pass.age
  check "passphrase file: a copy becomes armour that age opens with the passphrase" \
    [ "$(cat pass-back.txt 2>/dev/null)" = 'sealed by passphrase' ]
  printf 'sealed by age -p' > pass-text.txt
  age_passphrase -p -a -o theirs-pass.age pass-text.txt
  copy "$(cat theirs-pass.age)"
  within 100 holds 'sealed by age -p'
  check "passphrase file: age -p -a armour copied becomes its text" holds 'sealed by age -p' || show "$1-pass.err"
  copy "$(clip)"
  sleep 1.5
  check "passphrase file: the text served again is not sealed again" holds 'sealed by age -p'
  stop_watch
  check "age keys: the watch never tells a text" bash -c "! grep -q 'a copy for age\|by passphrase\|age -p\|日本語' $1-*.err"
}
