#!/usr/bin/env bash
# tavrin-cli's age files against two independent peers, both ways: Debian's
# age and age-keygen (passphrases only through a pseudo-terminal, driven by
# expect) and npm's age-encryption under node. X25519 and passphrase,
# armoured and binary; empty, one byte, 64 KiB exactly, 10 MB, Japanese and
# emoji. Arguments: the folder the npm peer is installed in, then the
# command that runs tavrin-cli (an emulator, if any, then the binary).
# Works in a temporary folder with relative paths, which Wine maps as they
# are.
set -u
peer_dir_given=$1
shift
cli=("$@")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../support/check.sh"
. "$here/peer_support.sh"
require_peers
install_node_peer "$peer_dir_given"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
run() { "${cli[@]}" "$@"; }
# What a peer wrote to back.txt is the text; age writes no file for an empty one.
opened() { [ -f back.txt ] || : > back.txt; cmp -s "$1" back.txt; }

# The texts.
: > empty.txt
printf 'x' > one.txt
head -c 65536 /dev/zero | tr '\0' 'a' > 64k.txt
printf '日本語のテキスト、絵文字も 😀🔑 and Latin.\n二行目\n' > japanese.txt
python3 -c "
import random
random.seed(3)
words = ['alpha', 'bravo', '日本語', 'テキスト', '😀', 'delta', '暗号']
out, n = [], 0
while n < 10_000_000:
    w = random.choice(words) + (' ' if random.random() < 0.9 else '\n')
    out.append(w); n += len(w.encode())
open('10m.txt', 'w', encoding='utf-8').write(''.join(out))"
texts=(empty one 64k japanese 10m)
printf 'パス word 🔑\n' > pass.txt
passphrase=$(head -n 1 pass.txt)

# Keys: ours by tavrin-cli keygen, the peer's by age-keygen.
run keygen -o ours.key 2> keygen.err
check "keygen writes an identity file" grep -q '^AGE-SECRET-KEY-1' ours.key
ours=$(sed -n 's/^# public key: //p' ours.key)
check "keygen tells the public key on standard error too" grep -q "$ours" keygen.err
check "age-keygen derives the same public key from our identity" [ "$(age-keygen -y ours.key)" = "$ours" ]
age-keygen -o theirs.key 2>/dev/null
theirs=$(age-keygen -y theirs.key)

for t in "${texts[@]}"; do
  for form in armour binary; do
    name="$t, $form"
    bin=() a=() armor=()
    [ $form = binary ] && bin=(--binary)
    [ $form = armour ] && a=(-a) armor=(--armor)
    # X25519, ours to theirs.
    run encrypt --encoding UTF-8 --recipient "$theirs" "${bin[@]}" < $t.txt > ours.age
    if [ $form = armour ]; then
      check "$name: tavrin-cli writes armour" grep -q '^-----BEGIN AGE ENCRYPTED FILE-----' ours.age
    else
      check "$name: tavrin-cli writes a binary file" [ "$(head -c 21 ours.age)" = "age-encryption.org/v1" ]
    fi
    rm -f back.txt
    age -d -i theirs.key -o back.txt ours.age
    check "$name: age opens tavrin-cli's X25519 file" opened $t.txt
    node_peer decrypt --identity theirs.key ours.age back.txt
    check "$name: age-encryption opens tavrin-cli's X25519 file" cmp -s $t.txt back.txt
    # X25519, theirs to ours.
    age "${a[@]}" -r "$ours" -o theirs.age $t.txt
    run decrypt --encoding UTF-8 --identity ours.key < theirs.age > back.txt
    check "$name: tavrin-cli opens age's X25519 file" cmp -s $t.txt back.txt
    node_peer encrypt --recipient "$ours" "${armor[@]}" $t.txt theirs.age
    run decrypt --encoding UTF-8 --identity ours.key < theirs.age > back.txt
    check "$name: tavrin-cli opens age-encryption's X25519 file" cmp -s $t.txt back.txt
    # Passphrase, both ways with each peer.
    run encrypt --encoding UTF-8 --passphrase-file pass.txt "${bin[@]}" < $t.txt > ours.age
    rm -f back.txt
    age_passphrase -d -o back.txt ours.age
    check "$name: age opens tavrin-cli's passphrase file" opened $t.txt
    node_peer decrypt --passphrase-file pass.txt ours.age back.txt
    check "$name: age-encryption opens tavrin-cli's passphrase file" cmp -s $t.txt back.txt
    age_passphrase -p "${a[@]}" -o theirs.age $t.txt
    run decrypt --encoding UTF-8 --passphrase-file pass.txt < theirs.age > back.txt
    check "$name: tavrin-cli opens age's passphrase file" cmp -s $t.txt back.txt
    node_peer encrypt --passphrase-file pass.txt "${armor[@]}" $t.txt theirs.age
    run decrypt --encoding UTF-8 --passphrase-file pass.txt < theirs.age > back.txt
    check "$name: tavrin-cli opens age-encryption's passphrase file" cmp -s $t.txt back.txt
  done
done
summary
