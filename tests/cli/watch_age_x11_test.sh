#!/usr/bin/env bash
# tavrin-cli watch by the store entry's kind on an X11 clipboard, with
# xclip as the user's other programs and Debian's age and npm's
# age-encryption as the friend's: a key pair's watch turns a copy into
# armour age -d -i opens (Japanese, emoji, 1 MB) and opens the friend's
# armour, whole or quoted in a reply; a public key copied stays as copied;
# a passphrase entry's watch and age through a pseudo-terminal open each
# other's armour. Arguments: the folder the npm peer is installed in, then
# tavrin-cli. Needs an X display (scripts/world gives it one).
set -u
peer_dir_given=$1
cli=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../support/check.sh"
. "$here/../age/peer_support.sh"
require_peers
command -v xclip > /dev/null || { echo "skipped: xclip is not installed"; exit 77; }
install_node_peer "$peer_dir_given"
work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2> /dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 2
. "$here/watch_support.sh"
copy() { printf '%s' "$1" | xclip -selection clipboard -i; }
copy_file() { xclip -selection clipboard -i < "$1"; }
is_armour() { clip | head -n 1 | grep -q '^-----BEGIN AGE ENCRYPTED FILE-----'; }
# The clipboard is age armour that the friend's age opens to the file.
friend_opens() {  # friend_opens FILE
  is_armour && clip > clip.age && rm -f back.txt && age -d -i friend.key -o back.txt clip.age 2> /dev/null &&
    cmp -s "$1" back.txt
}
holds_file() { clip > clip.txt && cmp -s "$1" clip.txt; }

printf 'store pass\n' > pw.txt
store=(--store s.dat --store-passphrase-file pw.txt)
printf 'k\n\n' | "$cli" entries add --store s.dat keys
"$cli" store protect --store s.dat --passphrase-file pw.txt --passes 1 --memory-mib 1 2> /dev/null
mine=$("$cli" entries add "${store[@]}" mine --age-new)
age-keygen -o friend.key 2> /dev/null
friend=$(age-keygen -y friend.key)
"$cli" entries recipients "${store[@]}" mine add --name Aiko "$friend"
printf 'パス word 🔑\n' > team.txt
passphrase=$(head -n 1 team.txt)
"$cli" entries add "${store[@]}" team --age-passphrase --passphrase-file team.txt

printf '日本語のテキスト、絵文字も 😀🔑' > japanese.txt
mixed_text 1m.txt 1000000 7

start_watch key.err "${store[@]}" --entry mine
check "a key pair's watch starts" grep -q 'watching the clipboard of' key.err || show key.err
for t in japanese 1m; do
  copy_file $t.txt
  within 100 friend_opens $t.txt
  check "$t: a copy becomes armour the friend's age -d -i opens to the same text" friend_opens $t.txt || show key.err
done
# The friend's armour, by age and by age-encryption, opens; quoted in a
# reply it opens in place, the lines around as they were.
printf 'See you at 7 😀' > short.txt
age -r "$mine" -a -o byage.age short.txt
copy_file byage.age
within 50 holds_file short.txt
check "age -r -a armour copied becomes its text" holds_file short.txt || show key.err
node_peer encrypt --recipient "$mine" --armor short.txt bynode.age
{ printf 'Aiko wrote:\n'; sed 's/^/> /' bynode.age; printf '> -- \n> Aiko\nThanks!'; } > reply.txt
printf 'Aiko wrote:\nSee you at 7 😀\n> -- \n> Aiko\nThanks!' > reply-opened.txt
copy_file reply.txt
within 50 holds_file reply-opened.txt
check "age-encryption's armour quoted in a reply opens in place" holds_file reply-opened.txt ||
  { show key.err; clip | head -5; }
# A public key handed out or to be pasted stays as copied.
copy "$friend"
within 30 grep -q 'stays as copied: it is an age public key' key.err
check "a public key copied stays as copied" [ "$(clip)" = "$friend" ] || show key.err
stop_watch TERM

start_watch team.err "${store[@]}" --entry team
copy_file japanese.txt
within 100 is_armour
check "a passphrase entry's watch seals a copy" is_armour || show team.err
clip > team.age
rm -f back.txt
age_passphrase -d -o back.txt team.age
check "age -d opens it with the passphrase typed" cmp -s japanese.txt back.txt
age_passphrase -p -a -o theirs.age short.txt
copy_file theirs.age
within 100 holds_file short.txt
check "age -p -a armour copied becomes its text" holds_file short.txt || show team.err
stop_watch TERM
summary
