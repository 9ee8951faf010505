#!/usr/bin/env bash
# tavrin-cli on a protected store, from outside: protecting leaves no name
# or key readable in the store's folder, a passphrase that opens no slot
# changes nothing, many writers lose nothing, the slots come and go.
# Arguments: the command that runs it (an emulator, if any, then the
# binary). Works in a temporary folder with relative paths.
set -u
cli=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
cd "$work" || exit 2
run() { "${cli[@]}" "$@"; }
# The cheapest Argon2id where strength is not what is tested.
cheap=(--passes 1 --memory-mib 1)
# Every file of a folder with its digest, to compare before and after.
digests() { (cd "$1" && find . -type f ! -name '*.lock' -exec sha256sum {} + | sort); }
names() { run entries list --store "$1" "${@:2}" 2> err.txt | tr -d '\r' | tr '\n' ,; }

mkdir plain
printf 'correct horse\n' > pw.txt
printf 'wrong horse\n' > bad.txt
printf 'Needle-Master-1\nNeedle-Sub-1\n' | run entries add --store plain/s.dat Needle-Name-1
printf 'Needle-Master-2\n\n' | run entries add --store plain/s.dat Needle-Name-2
printf 'Needle-Master-3\n\n' | run entries add --store plain/s.dat Needle-Name-3  # a backup now
cp plain/s.dat plain/s.dat.new  # as the program keeps changes aside
{ [ -f plain/s.dat.bak ] && [ -f plain/s.dat.new ]; }
check "the older backup and aside file are there" [ $? -eq 0 ]
printf 'a line\n' > text.txt
run encrypt --store plain/s.dat --entry Needle-Name-1 < text.txt > sealed.txt

# Protected at the default cost: the same entries, and they still open
# what they sealed.
run store protect --store plain/s.dat --passphrase-file pw.txt 2> err.txt
check "protect exits 0" [ $? -eq 0 ] || show err.txt
check "and warns that a passphrase cannot be recovered" grep -q "cannot be recovered" err.txt
check "the entries, in order" \
  [ "$(names plain/s.dat --passphrase-file pw.txt)" = "Needle-Name-1,Needle-Name-2,Needle-Name-3," ] || show err.txt
run decrypt --store plain/s.dat --entry Needle-Name-1 --store-passphrase-file pw.txt < sealed.txt > back.txt
check "an entry's keys open what they sealed before" cmp -s text.txt back.txt
check "the aside file is gone" [ ! -e plain/s.dat.new ]
check "the slots are listed" [ "$(run store slots --store plain/s.dat | tr -d '\r')" = \
  "1 passphrase (Argon2id: 3 passes over 256 MiB)" ]

# Nothing in the folder shows a name or a key: not in the clear, and not
# under the built-in store key (each file read as a store of the older
# format: it opens as none).
leaks=()
for f in plain/*; do
  for needle in Needle-Name Needle-Master Needle-Sub; do
    grep -q "$needle" "$f" && leaks+=("$f: $needle")
  done
  cp "$f" probe.dat
  run entries list --store probe.dat < /dev/null 2> /dev/null | grep -q Needle && leaks+=("$f: read as the older format")
done
[ -f plain/s.dat ] || leaks+=("no store at all")
check "no name or key is found in any file of the store's folder" [ ${#leaks[@]} -eq 0 ] || printf '    %s\n' "${leaks[@]}"

# A passphrase that opens no slot, or none given: exit 1 naming what was
# tried, and every file as it was.
before=$(digests plain)
run entries list --store plain/s.dat --passphrase-file bad.txt > out.txt 2> err.txt
rc=$?
check "a wrong passphrase exits 1" [ $rc -eq 1 ] || { echo "    exit code $rc"; show err.txt; }
check "naming what was tried" grep -q "tried: passphrase (wrong)" err.txt || show err.txt
printf 'k\n\n' | run entries add --store plain/s.dat --passphrase-file bad.txt intruder 2> err.txt
check "a change with a wrong passphrase exits 1" [ $? -eq 1 ] || show err.txt
run store change-passphrase --store plain/s.dat --passphrase-file bad.txt --new-passphrase-file bad.txt 2> err.txt
check "and so does changing the passphrase" [ $? -eq 1 ] || show err.txt
run encrypt --store plain/s.dat --entry Needle-Name-1 < text.txt > /dev/null 2> err.txt
check "no passphrase at all exits 1" [ $? -eq 1 ] || show err.txt
check "every file is left byte for byte" [ "$(digests plain)" = "$before" ]

# Protecting once more is refused; a store that no longer opens (a changed
# byte) is refused by readers and writers and left as it was.
run store protect --store plain/s.dat --passphrase-file pw.txt 2> err.txt
check "a protected store is not protected twice" [ $? -eq 2 ] || show err.txt
mkdir broken && cp plain/s.dat broken/s.dat
size=$(wc -c < broken/s.dat)
# Its bits turned over: a byte written as it was would change nothing.
byte=$(od -An -tu1 -j $((size - 9)) -N1 broken/s.dat | tr -d ' ')
printf "\\$(printf '%03o' $((byte ^ 255)))" | dd of=broken/s.dat bs=1 seek=$((size - 9)) conv=notrunc 2> /dev/null
cp broken/s.dat broken-before.dat
printf 'k\n\n' | run entries add --store broken/s.dat --passphrase-file pw.txt another > out.txt 2> err.txt
check "a changed byte is refused on add (exit 2)" [ $? -eq 2 ] || show err.txt
check "and the store is not written over" cmp -s broken/s.dat broken-before.dat

# Many writers of one protected store at once: every change holds.
printf 'k\n\n' | run entries add --store many.dat first
run store protect --store many.dat --passphrase-file pw.txt "${cheap[@]}" 2> /dev/null
pids=()
for i in 1 2 3 4 5 6; do
  { printf 'key-%s\n\n' "$i" | run entries add --store many.dat --passphrase-file pw.txt "w$i" 2> "w$i.err"
    echo $? > "w$i.rc"; } &
  pids+=($!)
done
{ run entries delete --store many.dat --passphrase-file pw.txt first 2> d.err; echo $? > d.rc; } &
pids+=($!)
wait "${pids[@]}"
codes=$(cat w?.rc d.rc | tr -d '\n')
check "parallel writers of a protected store all exit 0" [ "$codes" = "0000000" ] || { echo "    $codes"; cat w?.err d.err; }
check "every change holds" [ "$(names many.dat --passphrase-file pw.txt)" = "w1,w2,w3,w4,w5,w6," ] || show err.txt
backup=$(head -c 8 many.dat.bak)
check "the backup is protected as the store is" [ "$backup" = "TAVRINPS" ]

# Slots: another passphrase opens the same store; the last slot stays; a
# new passphrase makes the old ones fail, the backup's too.
printf 'second one\n' > pw2.txt
printf 'third one\n' > pw3.txt
run store add-slot --store many.dat --passphrase-file pw.txt --new-passphrase-file pw2.txt "${cheap[@]}" 2> err.txt
check "add-slot exits 0" [ $? -eq 0 ] || show err.txt
check "the new slot opens the store" [ "$(names many.dat --passphrase-file pw2.txt)" = "w1,w2,w3,w4,w5,w6," ]
run store remove-slot --store many.dat --passphrase-file pw2.txt --slot 1 2> err.txt
check "remove-slot exits 0" [ $? -eq 0 ] || show err.txt
run entries list --store many.dat --passphrase-file pw.txt > /dev/null 2> err.txt
check "the removed slot's passphrase opens it no more" [ $? -eq 1 ]
run store remove-slot --store many.dat --passphrase-file pw2.txt --slot 1 2> err.txt
{ [ $? -eq 2 ] && grep -q "last slot" err.txt; }
check "the last slot is never removed" [ $? -eq 0 ]
run store change-passphrase --store many.dat --passphrase-file pw2.txt --new-passphrase-file pw3.txt "${cheap[@]}" \
  2> err.txt
check "change-passphrase exits 0" [ $? -eq 0 ] || show err.txt
check "the new passphrase opens it" [ "$(names many.dat --passphrase-file pw3.txt)" = "w1,w2,w3,w4,w5,w6," ]
cp many.dat.bak old.dat
run entries list --store many.dat --passphrase-file pw2.txt > /dev/null 2>&1
a=$?
run entries list --store old.dat --passphrase-file pw2.txt > /dev/null 2>&1
b=$?
check "the old passphrase opens neither the store nor its backup" [ "$a$b" = 11 ]

# A copy in the older format, for a peer that reads only that: told what
# protects it.
run store export-legacy --store many.dat --passphrase-file pw3.txt -o legacy.dat 2> err.txt
{ [ $? -eq 0 ] && grep -q "every copy of the program" err.txt; }
check "export-legacy exits 0, with a warning" [ $? -eq 0 ] || show err.txt
check "the copy opens as the older format" [ "$(names legacy.dat < /dev/null)" = "w1,w2,w3,w4,w5,w6," ]

# The Windows account slot, under Wine (Wine's protection, not Windows':
# the path is what is tested): opens without a word, and then a
# passphrase slot beside it.
if [ ${#cli[@]} -gt 1 ]; then
  printf 'k\n\n' | run entries add --store account.dat one
  run store protect --store account.dat --windows-account 2> err.txt
  check "protected by the Windows account alone" [ $? -eq 0 ] || show err.txt
  check "listed as its one slot" [ "$(run store slots --store account.dat | tr -d '\r')" = "1 Windows account" ]
  check "it opens without a passphrase" [ "$(names account.dat < /dev/null)" = "one," ] || show err.txt
  run store add-slot --store account.dat --new-passphrase-file pw.txt "${cheap[@]}" < /dev/null 2> err.txt
  check "a passphrase slot is added by the account's key" [ $? -eq 0 ] || show err.txt
fi

# The Secret Service slot, natively where a keyring daemon can run: opens
# without a word, and a store with only it needs no passphrase.
if [ ${#cli[@]} -eq 1 ] && command -v gnome-keyring-daemon > /dev/null && command -v dbus-run-session > /dev/null; then
  mkdir -p keyring
  HOME=$work/keyring XDG_DATA_HOME=$work/keyring XDG_RUNTIME_DIR=$work/keyring \
    dbus-run-session -- bash -c '
    printf "x" | gnome-keyring-daemon --unlock --components=secrets > /dev/null 2>&1
    "$@" store add-slot --store many.dat --passphrase-file pw3.txt --secret-service 2> ss.err || exit 3
    "$@" entries list --store many.dat < /dev/null > ss.out 2>> ss.err || exit 4
    "$@" store remove-slot --store many.dat --slot 1 < /dev/null 2>> ss.err || exit 5
    "$@" entries list --store many.dat < /dev/null >> ss.out 2>> ss.err || exit 6' _ "${cli[@]}" 2> /dev/null
  rc=$?
  check "a Secret Service slot opens the store by itself ($rc)" [ $rc -eq 0 ] || show ss.err
  check "the same entries" [ "$(tr -d '\r' < ss.out | tr '\n' ,)" = "w1,w2,w3,w4,w5,w6,w1,w2,w3,w4,w5,w6," ]
  run entries list --store many.dat < /dev/null > /dev/null 2> err.txt
  { [ $? -eq 1 ] && grep -q "Secret Service" err.txt; }
  check "without the keyring it does not open, and says what was tried" [ $? -eq 0 ] || show err.txt
fi

summary
