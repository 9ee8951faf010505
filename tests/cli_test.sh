#!/usr/bin/env bash
# End-to-end runs of tavrin-cli. Arguments: the command that runs it (an
# emulator, if any, then the binary). Works in a temporary folder with
# relative paths, which Wine maps as they are.
set -u
cli=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
failures=0
passes=0

check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then passes=$((passes + 1)); else echo "FAILED: $name"; failures=$((failures + 1)); fi
}
run() { "${cli[@]}" "$@"; }

printf 'Line one\r\n\x93\xfa\x96\x7b\x8c\xea and \xff\xff tail, no newline' > plain.txt
printf 'master-key\n' > key.txt
printf 'sub-key\r\n' > sub.txt

# Round trips keep every byte.
run encrypt --key-file key.txt < plain.txt > armour.txt
check "encrypt exits 0" [ $? -eq 0 ]
check "armour is letters and line breaks" bash -c '! tr -d "\r\n" < armour.txt | LC_ALL=C grep -q "[^A-Za-z0-9+/]"'
run decrypt --key-file key.txt < armour.txt > back.txt
check "decrypt restores the bytes" cmp -s plain.txt back.txt
run process --key-file key.txt < plain.txt > p1.txt && run process --key-file key.txt < p1.txt > p2.txt
check "process twice gives the text back" cmp -s plain.txt p2.txt

# Recognition and its exit codes.
run detect --key-file key.txt < armour.txt
check "detect: armour under the key" [ $? -eq 0 ]
run detect < armour.txt
check "detect: not under the default key" [ $? -eq 1 ]
run decrypt < plain.txt > out.txt 2> err.txt
check "decrypt of plain text exits 1" [ $? -eq 1 ]
check "nothing on stdout" [ ! -s out.txt ]
check "a message on stderr" grep -q "not armoured" err.txt
# Cut inside its last block: 100 bytes seal into 15 blocks with 4 bytes of
# padding (180 letters, two line breaks); 3 letters fewer still leave more
# decoded bytes than the text needs, but not in whole blocks.
for i in 1 2 3 4 5 6 7 8 9 10; do printf 'abcdefghij'; done > long.txt
run encrypt --key-file key.txt < long.txt > long-armour.txt
check "armour of 15 blocks" [ "$(wc -c < long-armour.txt)" -eq 184 ]
head -c 181 long-armour.txt > cut.txt
run detect --key-file key.txt < cut.txt
check "cut armour is still recognised" [ $? -eq 0 ]
run decrypt --key-file key.txt < cut.txt > out.txt 2> err.txt
check "armour cut short is refused" [ $? -eq 1 ]
check "nothing from cut armour" [ ! -s out.txt ]
check "cut armour is named" grep -q "cut short" err.txt

# Sub key: needed on both sides.
run encrypt --key-file key.txt --sub-key-file sub.txt < plain.txt > two.txt
run detect --key-file key.txt < two.txt
check "sub-key armour not recognised by master alone" [ $? -eq 1 ]
run decrypt --key-file key.txt --sub-key-file sub.txt < two.txt > back.txt
check "sub-key round trip" cmp -s plain.txt back.txt

# Store entries.
printf 'alpha-master\n\n' | run entries add --store s.dat zeta
printf 'beta-master\nbeta-sub\n' | run entries add --store s.dat Beta
printf 'replaced\n\n' | run entries add --store s.dat zeta
check "list is sorted, names once" [ "$(run entries list --store s.dat | tr -d '\r' | tr '\n' ,)" = "Beta,zeta," ]
check "store size: two records" [ "$(wc -c < s.dat)" -eq 104 ]
run encrypt --store s.dat --entry Beta < plain.txt > b.txt
run decrypt --store s.dat --entry Beta < b.txt > back.txt
check "entry round trip" cmp -s plain.txt back.txt
run detect --store s.dat --entry zeta < b.txt
check "other entry does not open it" [ $? -eq 1 ]
run entries delete --store s.dat zeta
check "delete" [ "$(run entries list --store s.dat | tr -d '\r')" = "Beta" ]
run entries delete --store s.dat nobody 2> err.txt
check "delete of a missing name exits 1" [ $? -eq 1 ]
run encrypt --store s.dat --entry nobody < plain.txt > out.txt 2> err.txt
check "unknown entry exits 2" [ $? -eq 2 ]

# Settings: the default key can be replaced.
printf '[CIPHER]\r\nDEFAULTKEY=site-default\r\n' > t.ini
run encrypt --settings t.ini < plain.txt > d.txt
run detect < d.txt
check "settings default key differs from the built-in" [ $? -eq 1 ]
run detect --settings t.ini < d.txt
check "settings default key recognised" [ $? -eq 0 ]

# Usage errors and help.
run encrypt --bogus < plain.txt > /dev/null 2>&1
check "unknown option exits 2" [ $? -eq 2 ]
run encrypt --key-file missing.txt < plain.txt > /dev/null 2>&1
check "missing key file exits 2" [ $? -eq 2 ]
printf 'a\0b' | run encrypt --key-file key.txt > out.txt 2> err.txt
check "a zero byte in the input exits 2" [ $? -eq 2 ]
check "nothing armoured from a zero byte" [ ! -s out.txt ]
check "the zero byte is named" grep -q "zero byte" err.txt
# Each command's help names its own options.
while read -r cmd option; do
  # shellcheck disable=SC2086
  run ${cmd/-/ } --help > help.txt 2>&1
  check "--help for $cmd exits 0" [ $? -eq 0 ]
  check "help for $cmd names $option" grep -qF -- "$option" help.txt
done <<'TABLE'
encrypt --key-file
decrypt --sub-key-file
process --entry
detect --settings
entries-list --store
entries-add NAME
entries-delete NAME
TABLE

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
