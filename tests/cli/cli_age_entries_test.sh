#!/usr/bin/env bash
# tavrin-cli's age entries from outside: a store of the older format
# refuses them; key pairs (new, or of age-keygen's identity file) and a
# passphrase entry are added, listed with their kind and public key; a
# key pair's recipients are added, refused when bad, and removed; process
# by the entry's kind seals what Debian's age and npm's age-encryption open
# (Japanese, emoji, 1 MB) and opens what they seal, also quoted in a reply;
# a passphrase entry's armour opens with age through a pseudo-terminal and
# the reverse. Arguments: the folder the npm peer is installed in, then
# the command that runs tavrin-cli (an emulator, if any, then the binary).
# Works in a temporary folder with relative paths, which Wine maps as they
# are.
set -u
peer_dir_given=$1
shift
cli=("$@")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../support/check.sh"
. "$here/../age/peer_support.sh"
require_peers
install_node_peer "$peer_dir_given"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
run() { "${cli[@]}" "$@"; }
# The cheapest Argon2id: the store's strength is not what is tested.
cheap=(--passes 1 --memory-mib 1)
printf 'store pass\n' > pw.txt
store=(--store s.dat --store-passphrase-file pw.txt)
utf8=(--encoding UTF-8)
list() { run entries list "${utf8[@]}" "${store[@]}" 2> err.txt | tr -d '\r'; }
recipients() { run entries recipients "${utf8[@]}" "${store[@]}" mine list 2> err.txt | tr -d '\r'; }

printf '日本語のテキスト、絵文字も 😀🔑 and Latin.\n二行目\n' > japanese.txt
mixed_text 1m.txt 1000000 5

# The older format holds a name and two keys an entry: an age entry asks
# for the store to be protected first, and the file stays as it was.
printf 'm\n\n' | run entries add --store s.dat keys
cp s.dat before.dat
run entries add --store s.dat mine --age-new > out.txt 2> err.txt
check "a store of the older format refuses an age entry (exit 2)" [ $? -eq 2 ]
check "and says to protect it first" grep -q "needs a protected store.*Protect the store first" err.txt || show err.txt
check "and its file is as it was" cmp -s s.dat before.dat
run store protect --store s.dat --passphrase-file pw.txt "${cheap[@]}" 2> /dev/null

# A new key pair prints its public key; one of age-keygen's file, the
# file's; a passphrase entry takes the first line of its file.
run entries add "${store[@]}" mine --age-new > mine.pub 2> err.txt
check "--age-new prints the new public key" bash -c "tr -d '\r' < mine.pub | grep -qx 'age1[02-9ac-hj-np-z]\{58\}'" ||
  show err.txt
mine=$(tr -d '\r' < mine.pub)
age-keygen -o own.key 2> /dev/null
own=$(age-keygen -y own.key)
age-keygen -o friend.key 2> /dev/null
friend=$(age-keygen -y friend.key)
printf '# Aiko\n%s\n' "$friend" > friends.txt
run entries add "${store[@]}" imported --age-identity own.key --recipients-file friends.txt > imported.pub 2> err.txt
check "--age-identity prints the identity file's public key" [ "$(tr -d '\r' < imported.pub)" = "$own" ] || show err.txt
printf 'パス word 🔑\n' > team.txt
passphrase=$(head -n 1 team.txt)
run entries add "${store[@]}" team --age-passphrase --passphrase-file team.txt 2> err.txt
check "--age-passphrase takes its --passphrase-file" [ $? -eq 0 ] || show err.txt
run entries add "${store[@]}" mine --age-new > /dev/null 2> err.txt
check "a name in use is refused" grep -q "in the store already" err.txt
printf 'm\n\n' | run entries add "${store[@]}" mine > /dev/null 2> err.txt
check "keys never replace an age entry's identity" grep -q "is of an age kind: delete it first" err.txt || show err.txt
check "entries list: each kind, a key pair's public key" [ "$(list)" = "$(printf 'imported\tage key pair\t%s\nkeys\nmine\tage key pair\t%s\nteam\tage passphrase' "$own" "$mine")" ] ||
  { list; show err.txt; }

# Recipients: added by key or file, a bad key refused with why, removed
# by name or key.
run entries recipients "${utf8[@]}" "${store[@]}" mine add --name 'Aiko 愛子' "$friend" 2> err.txt
check "a recipient is added" [ "$(recipients)" = "$(printf '%s\tAiko 愛子' "$friend")" ] || show err.txt
flipped=${friend%?}$([ "${friend: -1}" = q ] && echo p || echo q)
for bad in age1qqqq "$flipped" "${friend:0:40}" "$(tail -n 1 friend.key)"; do
  run entries recipients "${store[@]}" mine add "$bad" > out.txt 2> err.txt
  check "a bad key is refused (exit 2): ${bad:0:12}..." [ $? -eq 2 ]
  check "saying it is no age public key" grep -q "is not an age public key" err.txt || show err.txt
done
check "and the recipients are as they were" [ "$(recipients)" = "$(printf '%s\tAiko 愛子' "$friend")" ]
run entries recipients "${store[@]}" mine add "$friend" 2> err.txt
check "a key twice is refused" grep -q "is a recipient already (Aiko" err.txt || show err.txt
run entries recipients "${store[@]}" keys add "$friend" 2> err.txt
check "keys have no recipients" grep -q "no age key pair" err.txt || show err.txt
run entries recipients "${utf8[@]}" "${store[@]}" mine remove 'Aiko 愛子' 2> err.txt
check "removed by name" [ -z "$(recipients)" ] || show err.txt
run entries recipients "${store[@]}" mine add --recipients-file friends.txt 2> err.txt
run entries recipients add "${store[@]}" mine --name Me "$own" 2> err.txt  # the name after the action
check "added from a file" [ "$(recipients)" = "$(printf '%s\n%s\tMe' "$friend" "$own")" ] || show err.txt

# A key pair seals to its recipients: age and age-encryption open it to
# the same text; every identity of the store opens what they seal to it,
# whichever entry is active.
for t in japanese 1m; do
  run process "${utf8[@]}" "${store[@]}" --entry mine < $t.txt > sealed.age 2> err.txt
  check "$t: a key pair's process writes age armour" grep -q '^-----BEGIN AGE ENCRYPTED FILE-----' sealed.age || show err.txt
  rm -f back.txt
  age -d -i friend.key -o back.txt sealed.age
  check "$t: age -d -i opens it to the same text" cmp -s $t.txt back.txt
  node_peer decrypt --identity friend.key sealed.age back.txt
  check "$t: age-encryption opens it to the same text" cmp -s $t.txt back.txt
  run process "${utf8[@]}" "${store[@]}" --entry keys < sealed.age > back.txt
  check "$t: the store opens what it sealed (its own key among the recipients)" cmp -s $t.txt back.txt
  age -r "$mine" -a -o theirs.age $t.txt
  run process "${utf8[@]}" "${store[@]}" --entry team < theirs.age > back.txt 2> err.txt
  check "$t: age -r -a armour opens, a passphrase entry active" cmp -s $t.txt back.txt || show err.txt
  node_peer encrypt --recipient "$own" --armor $t.txt theirs.age
  run process "${utf8[@]}" "${store[@]}" --entry keys < theirs.age > back.txt 2> err.txt
  check "$t: age-encryption's armour opens, a legacy entry active" cmp -s $t.txt back.txt || show err.txt
done

# encrypt and decrypt take the entry's kind too.
run encrypt "${utf8[@]}" "${store[@]}" --entry mine < japanese.txt > sealed.age 2> err.txt
rm -f back.txt
age -d -i friend.key -o back.txt sealed.age
check "encrypt by a key pair: age -d -i opens it" cmp -s japanese.txt back.txt || show err.txt
run decrypt "${utf8[@]}" "${store[@]}" --entry team < sealed.age > back.txt 2> err.txt
check "and decrypt opens it, any entry active" cmp -s japanese.txt back.txt || show err.txt

# Quoted in a reply ("> " before each line): opened in place, the lines
# around as they were.
printf 'See you at 7 😀\n' > short.txt
age -r "$mine" -a -o byage.age short.txt
node_peer encrypt --recipient "$mine" --armor short.txt bynode.age
for peer in byage bynode; do
  { printf 'Aiko wrote:\n'; sed 's/^/> /' $peer.age; printf '> -- \n> Aiko\nThanks!\n'; } > reply.txt
  run process "${utf8[@]}" "${store[@]}" --entry mine < reply.txt > back.txt 2> err.txt
  check "$peer: armour quoted in a reply opens in place" \
    [ "$(cat back.txt)" = "$(printf 'Aiko wrote:\nSee you at 7 😀\n\n> -- \n> Aiko\nThanks!')" ] || { show err.txt; cat back.txt; }
done

# A passphrase entry: under scrypt at 18, opened by age through a
# pseudo-terminal, and the reverse.
run process "${utf8[@]}" "${store[@]}" --entry team < japanese.txt > team.age 2> err.txt
check "a passphrase entry seals age armour" grep -q '^-----BEGIN AGE ENCRYPTED FILE-----' team.age || show err.txt
rm -f back.txt
age_passphrase -d -o back.txt team.age
check "age -d opens it with the passphrase typed" cmp -s japanese.txt back.txt
age_passphrase -p -a -o theirs.age japanese.txt
run process "${utf8[@]}" "${store[@]}" --entry team < theirs.age > back.txt 2> err.txt
check "age -p -a armour opens under the entry" cmp -s japanese.txt back.txt || show err.txt
# Without a terminal of its own (setsid): no passphrase is asked for.
setsid -w "${cli[@]}" process "${utf8[@]}" "${store[@]}" --entry mine < theirs.age > out.txt 2> err.txt
check "under a key pair it stays shut (exit 1)" [ $? -eq 1 ]
check "saying it is sealed with a passphrase" grep -q "sealed with a passphrase" err.txt || show err.txt
age -r "$friend" -a -o other.age short.txt
run process "${utf8[@]}" "${store[@]}" --entry mine < other.age > out.txt 2> err.txt
check "armour to another key stays shut (exit 1)" [ $? -eq 1 ]
check "saying no identity opens it" grep -q "none of the identities given opens" err.txt || show err.txt

# A copy in the older format has no room for age entries: they are left
# out, and said to be.
run store export-legacy --store s.dat --passphrase-file pw.txt -o old.dat 2> err.txt
check "export-legacy says the age entries are left out" grep -q "3 age entries are left out" err.txt || show err.txt
check "and the copy holds the keys" [ "$(run entries list --store old.dat | tr -d '\r')" = keys ]
summary
