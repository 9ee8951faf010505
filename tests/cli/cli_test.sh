#!/usr/bin/env bash
# End-to-end runs of tavrin-cli. Arguments: the command that runs it (an
# emulator, if any, then the binary). Works in a temporary folder with
# relative paths, which Wine maps as they are.
set -u
cli=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
cd "$work" || exit 2
run() { "${cli[@]}" "$@"; }
# Bytes as they are, the format's own Shift-JIS.
raw() { "${cli[@]}" "$@" --raw; }
# Whether PROBE exits 1 (not armour under its keys) on what SEAL writes to
# FILE. A random envelope passes for another key's one time in 65,536 (a
# 16-bit checksum): a second sealing is tried before that counts.
refuses() {  # refuses FILE 'SEAL' 'PROBE'
  local i
  for i in 1 2; do
    eval "$2" > "$1"
    eval "$3" < "$1"
    [ $? -eq 1 ] && return 0
  done
  return 1
}

printf 'Line one\r\n\x93\xfa\x96\x7b\x8c\xea and \xff\xff tail, no newline' > plain.txt
printf 'master-key\n' > key.txt
printf 'sub-key\r\n' > sub.txt

# Round trips keep every byte.
raw encrypt --key-file key.txt < plain.txt > armour.txt
check "encrypt exits 0" [ $? -eq 0 ]
check "armour is letters and line breaks" bash -c '! tr -d "\r\n" < armour.txt | LC_ALL=C grep -q "[^A-Za-z0-9+/]"'
raw decrypt --key-file key.txt < armour.txt > back.txt
check "decrypt restores the bytes" cmp -s plain.txt back.txt
raw process --key-file key.txt < plain.txt > p1.txt && raw process --key-file key.txt < p1.txt > p2.txt
check "process twice gives the text back" cmp -s plain.txt p2.txt

# Standard input as a file or a pipe, and a file the caller has begun to
# read: only what is left of it counts.
cat armour.txt | raw decrypt --key-file key.txt > piped.txt
check "a pipe on stdin reads as a file does" cmp -s plain.txt piped.txt
{ printf 'a header line\n'; cat armour.txt; } > headed.txt
{ read -r _; raw decrypt --key-file key.txt > rest.txt; } < headed.txt
check "stdin is read from where the caller left it" cmp -s plain.txt rest.txt
# A large armour in a file is read a piece at a time, a piped one whole:
# both give the same, also where a byte past ASCII among the armour (a
# katakana, whose Shift-JIS holds a letter) leaves the decision to the
# text road, or text follows it, or it is cut short.
for i in $(seq 1 9000); do printf 'line %d of a long text\r\n' "$i"; done > big.txt
run encrypt --encoding UTF-8 --key-file key.txt < big.txt > big.arm
{ cat big.arm; printf '\r\n終わり\r\n'; } > big-then-text.arm
{ head -c 300000 big.arm; printf 'ア'; tail -c +300001 big.arm; } > big-katakana.arm
head -c 250000 big.arm > big-cut.arm
ways=("decrypt --encoding UTF-8" "process --encoding UTF-8" "decrypt --raw" "process --raw --partial")
# Under an emulator (Windows) both are read whole: one way is enough there.
[ ${#cli[@]} -gt 1 ] && ways=("process --encoding UTF-8")
for name in big big-then-text big-katakana big-cut; do
  for args in "${ways[@]}"; do
    # shellcheck disable=SC2086
    run $args --key-file key.txt < $name.arm > file.out 2> file.err
    file_rc=$?
    # shellcheck disable=SC2086
    cat $name.arm | run $args --key-file key.txt > pipe.out 2> pipe.err
    pipe_rc=$?
    { [ $file_rc -eq $pipe_rc ] && cmp -s file.out pipe.out &&
      cmp -s file.err pipe.err; }
    check "$name ($args): a file reads as a pipe does" [ $? -eq 0 ] || show file.err
  done
done
run decrypt --encoding UTF-8 --key-file key.txt < big-then-text.arm > out.txt
check "a large armour opens from a file" cmp -s big.txt out.txt
# A file's pages go back as they are sealed and are read again: the same text.
run process --encoding UTF-8 --key-file key.txt < big.txt > big-process.arm
run decrypt --encoding UTF-8 --key-file key.txt < big-process.arm > out.txt
check "a large text sealed from a file comes back" cmp -s big.txt out.txt
# A file's checks read it a piece at a time, letting the pages go behind
# them: past its first MiB a zero byte is still refused, a character past
# ASCII still decides its payload and armour among its lines still opens,
# as from a pipe.
seq -f 'row %g of a longer text' 1 60000 > long.txt
printf 'the inner note\n' | run encrypt --encoding UTF-8 --key-file key.txt > inner.arm
{ cat long.txt; printf 'x\0y\n'; } > long-zero.txt
{ cat long.txt; printf 'café\n'; } > long-accent.txt
{ cat long.txt; cat inner.arm; printf '\nend\n'; } > long-armour.txt
for name in long-zero long-accent long-armour; do
  run process --encoding UTF-8 --key-file key.txt < $name.txt > file.out 2> file.err
  file_rc=$?
  cat $name.txt | run process --encoding UTF-8 --key-file key.txt > pipe.out 2> pipe.err
  pipe_rc=$?
  # Sealed, the two differ in their envelopes: compare what they open to.
  for way in file pipe; do run process --encoding UTF-8 --key-file key.txt < $way.out > $way.open 2>/dev/null; done
  { [ $file_rc -eq $pipe_rc ] && { cmp -s file.out pipe.out || cmp -s file.open pipe.open; } &&
    cmp -s file.err pipe.err; }
  check "$name: a file's checks past its first MiB as a pipe's" [ $? -eq 0 ] || show file.err
  case $name in
    long-zero) { [ $file_rc -eq 2 ] && [ ! -s file.out ] && grep -q "zero byte" file.err; } ;;
    long-accent) cmp -s long-accent.txt file.open ;;
    long-armour) cmp -s <(cat long.txt; printf 'the inner note\n\nend\n') file.out ;;
  esac
  check "$name: refused, sealed or opened as it should" [ $? -eq 0 ] || show file.err
done
# A large Japanese text in a file becomes its Shift-JIS payload a piece at
# a time: the same payload as from a pipe, also where one character (at
# the end) has no Shift-JIS or a byte is no UTF-8.
for i in $(seq 1 6000); do printf '%d 日本語のテキスト、行ごとに。\n' "$i"; done > jbig.txt
{ cat jbig.txt; printf '😀'; } > jbig-emoji.txt
{ head -c 100000 jbig.txt; printf '\xff'; tail -c +100001 jbig.txt; } > jbig-bad.txt
for name in jbig jbig-emoji jbig-bad; do
  for cmd in encrypt process; do
    run $cmd --encoding UTF-8 --key-file key.txt < $name.txt > file.arm 2> file.err
    file_rc=$?
    cat $name.txt | run $cmd --encoding UTF-8 --key-file key.txt > pipe.arm 2> pipe.err
    pipe_rc=$?
    raw decrypt --key-file key.txt < file.arm > file.payload 2>/dev/null
    raw decrypt --key-file key.txt < pipe.arm > pipe.payload 2>/dev/null
    { [ $file_rc -eq $pipe_rc ] &&
      cmp -s file.payload pipe.payload && cmp -s file.err pipe.err; }
    check "$name ($cmd): a file makes the payload a pipe makes" [ $? -eq 0 ] || show file.err
  done
done
run process --encoding UTF-8 --key-file key.txt < jbig.txt > jbig.arm
run process --encoding UTF-8 --key-file key.txt < jbig.arm > out.txt
check "a large Japanese text comes back from its armour" cmp -s jbig.txt out.txt
check "and travelled as Shift-JIS" [ "$(raw decrypt --key-file key.txt < jbig.arm | head -c 8 | od -An -tx1 | tr -d ' \n')" = "312093fa967b8cea" ]
: > empty.txt
# The format never opens armour of an empty text: an empty text is left
# alone, not sealed into armour that nothing can open.
for cmd in encrypt process; do
  raw $cmd --key-file key.txt < empty.txt > empty-out.txt
  { [ $? -eq 0 ] && [ ! -s empty-out.txt ]; }
  check "$cmd leaves an empty text alone" [ $? -eq 0 ]
done

# Recognition and its exit codes.
run detect --key-file key.txt < armour.txt
check "detect: armour under the key" [ $? -eq 0 ]
check "detect: not under the default key" \
  refuses default.txt 'raw encrypt --key-file key.txt < plain.txt' 'run detect'
raw decrypt < plain.txt > out.txt 2> err.txt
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

# Armour inside a text: quoted, indented or among other lines, it opens in
# place, unquoted, and every other line stays as it was.
quoted() {  # ARMOUR PREFIX EOL: the armour's lines behind the prefix
  tr -d '\r' < "$1" | awk -v p="$2" -v e="$3" 'NR > 1 { printf "%s", e } { printf "%s%s", p, $0 }'
}
mail() {  # PREFIX EOL MIDDLE: a reply with the middle file among its lines
  printf 'Alice wrote:%b%bHi, here it is:%b%b%b' "$2" "$1" "$2" "$1" "$2"
  cat "$3"
  printf '%b%b%b%bBye%b' "$2" "$1" "$2" "$1" "$2"
}
while IFS='|' read -r prefix eol; do
  quoted long-armour.txt "$prefix" "$eol" > q.arm
  mail "$prefix" "$eol" q.arm > in-text.txt
  mail "$prefix" "$eol" long.txt > expected.txt
  for cmd in decrypt process; do
    raw $cmd --key-file key.txt < in-text.txt > out.txt 2> err.txt
    check "[$prefix] [$eol] $cmd opens the armour in place" cmp -s expected.txt out.txt || show err.txt
  done
  run detect --key-file key.txt < in-text.txt
  check "[$prefix] [$eol] detect: the text holds armour" [ $? -eq 0 ]
done <<'TABLE'
> |\n
>> |\r\n
> > > |\n
|\r\n
\t|\n
    |\r\n
TABLE
printf 'meet at noon' > note.txt
raw encrypt --key-file key.txt < note.txt > note.arm
{ printf 'First:\n'; quoted note.arm '> ' '\n'; printf '\n\nand second:\n'; quoted long-armour.txt '' '\n'; printf '\nend\n'; } > two.txt
{ printf 'First:\nmeet at noon\n\nand second:\n'; cat long.txt; printf '\nend\n'; } > expected.txt
raw decrypt --key-file key.txt < two.txt > out.txt
check "two armours in one text both open" cmp -s expected.txt out.txt
# Text around the armour in the locale's encoding, here UTF-8: Japanese
# (which Shift-JIS holds) and accents (which it does not) come back as they
# were.
for after in '終わり' '終わり é'; do
  { printf '日本語の前書き\r\n> '; cat note.arm; printf '\r\n%s\r\n' "$after"; } > around.txt
  for cmd in decrypt process; do
    run $cmd --encoding UTF-8 --key-file key.txt < around.txt > out.txt 2> err.txt
    check "$cmd: the text around the armour keeps its characters ($after)" \
      [ "$(cat out.txt)" = "$(printf '日本語の前書き\r\nmeet at noon\r\n%s\r\n' "$after")" ] || show err.txt
  done
done
# Known armour of the format (tests/data/format.txt), quoted by hand.
printf 'Wx9!\n' > known-key.txt
printf 'Tavrin wrote:\n> ONBUaYTTCbyVN9XKnN02FWIpfdHMdGGKK0FGN7W90yFFjIKNFiP0KNXPbCShulM808AE9WtI\n> HzKI3ZydWYg8erKHUVYChhaIPxx0J6XUkYEZ\n>\n> Bye\n' > known.txt
raw decrypt --key-file known-key.txt < known.txt > out.txt
check "known armour quoted by hand opens" \
  [ "$(od -An -c out.txt | tr -s ' \n' ' ')" = "$(printf 'Tavrin wrote:\nTavrin known answer: plain ASCII text\r\nsecond line\n>\n> Bye\n' | od -An -c | tr -s ' \n' ' ')" ]
# No armour that opens under these keys: as today, refused by decrypt,
# sealed by process.
printf 'other-key\n' > other-key.txt
raw encrypt --key-file other-key.txt < note.txt > other.arm
quoted other.arm '> ' '\n' > q.arm
mail '> ' '\n' q.arm > theirs.txt
printf 'key:\nQmFzZTY0IGlzIG5vdCBhcm1vdXI7IGl0IGlzIGp1c3QgbGV0dGVycyBvbiBhIGxpbmUgb2YgaXRzIG93bi4=\nsee https://example.com/aGVsbG8gd29ybGQgdGhpcyBpcyBhIGxvbmcgcGF0aA/x\n' > base64.txt
for name in theirs base64; do
  run detect --key-file key.txt < $name.txt
  check "$name: detect says no armour" [ $? -eq 1 ]
  raw decrypt --key-file key.txt < $name.txt > out.txt 2> err.txt
  { [ $? -eq 1 ] && grep -q "not armoured" err.txt && [ ! -s out.txt ]; }
  check "$name: decrypt exits 1, not armoured" [ $? -eq 0 ]
  raw process --key-file key.txt < $name.txt > sealed.txt
  raw decrypt --key-file key.txt < sealed.txt > out.txt
  check "$name: process seals it" cmp -s $name.txt out.txt
done
# Armour cut short inside a text: refused, or with --partial its whole
# blocks take its place.
head -c 146 long-armour.txt > cut-two-lines.arm
quoted cut-two-lines.arm '> ' '\n' > q.arm
mail '> ' '\n' q.arm > cut-in-text.txt
for cmd in decrypt process; do
  raw $cmd --key-file key.txt < cut-in-text.txt > out.txt 2> err.txt
  { [ $? -eq 1 ] && grep -q "cut short" err.txt && [ ! -s out.txt ]; }
  check "$cmd: armour cut short in a text exits 1" [ $? -eq 0 ]
done
raw decrypt --partial --key-file key.txt < cut-in-text.txt > out.txt 2> err.txt
{ [ $? -eq 0 ] && grep -q "cut short" err.txt &&
  [ "$(cat out.txt)" = "$(printf 'Alice wrote:\n> Hi, here it is:\n> \n%s\n> \n> Bye\n' "$(head -c 80 long.txt)")" ]; }
check "--partial: armour cut short in a text gives its whole blocks" [ $? -eq 0 ]

# Sub key: needed on both sides.
check "sub-key armour not recognised by master alone" \
  refuses two.txt 'raw encrypt --key-file key.txt --sub-key-file sub.txt < plain.txt' 'run detect --key-file key.txt'
raw decrypt --key-file key.txt --sub-key-file sub.txt < two.txt > back.txt
check "sub-key round trip" cmp -s plain.txt back.txt

# Store entries.
printf 'alpha-master\n\n' | run entries add --store s.dat zeta
printf 'beta-master\nbeta-sub\n' | run entries add --store s.dat Beta
printf 'replaced\n\n' | run entries add --store s.dat zeta
check "list is sorted, names once" [ "$(run entries list --store s.dat | tr -d '\r' | tr '\n' ,)" = "Beta,zeta," ]
check "store size: two records" [ "$(wc -c < s.dat)" -eq 104 ]
raw encrypt --store s.dat --entry Beta < plain.txt > b.txt
raw decrypt --store s.dat --entry Beta < b.txt > back.txt
check "entry round trip" cmp -s plain.txt back.txt
check "other entry does not open it" \
  refuses b.txt 'raw encrypt --store s.dat --entry Beta < plain.txt' 'run detect --store s.dat --entry zeta'
run entries delete --store s.dat zeta 2> err.txt
rc=$?
check "delete exits 0" [ $rc -eq 0 ] || { echo "    exit code $rc"; show err.txt; }
listed=$(run entries list --store s.dat 2> err.txt | tr -d '\r')
check "delete" [ "$listed" = "Beta" ] || { echo "    listed: $listed"; show err.txt; }
run entries delete --store s.dat nobody 2> err.txt
check "delete of a missing name exits 1" [ $? -eq 1 ]
mkdir folder.dat
run entries delete --store folder.dat zeta 2> err.txt
{ [ $? -eq 2 ] && grep -q "not a store file" err.txt; }
check "a folder as the store exits 2, named as no store file" [ $? -eq 0 ]

# Many writers at once: every add and delete that exited 0 holds, and no
# writer fails for another's temporary file.
for name in d1 d2 d3; do printf 'k\n\n' | run entries add --store many.dat "$name"; done
pids=()
for i in 1 2 3 4 5 6; do
  { printf 'key-%s\n\n' "$i" | run entries add --store many.dat "w$i" 2> "w$i.err"; echo $? > "w$i.rc"; } &
  pids+=($!)
done
for name in d1 d2 d3; do
  { run entries delete --store many.dat "$name" 2> "$name.err"; echo $? > "$name.rc"; } &
  pids+=($!)
done
wait "${pids[@]}"
listed=$(run entries list --store many.dat | tr -d '\r' | tr '\n' ,)
codes=$(cat w?.rc d?.rc | tr -d '\n')
check "parallel writers all exit 0" [ "$codes" = "000000000" ] || { echo "    exit codes $codes"; cat w?.err d?.err; }
check "every parallel add and delete holds" [ "$listed" = "w1,w2,w3,w4,w5,w6," ] || echo "    listed: $listed"
check "no temporary file is left" [ -z "$(ls many.dat.* | grep -vE '\.(bak|lock)$')" ]

# Another writer holds the store's lock longer than a writer waits: told,
# and nothing is changed. Natively, where a small program can take the
# same kind of lock.
if [ "${#cli[@]}" -eq 1 ] && command -v python3 >/dev/null; then
  printf 'k\n\n' | run entries add --store busy.dat first
  python3 -c 'import fcntl, sys, time
f = open("busy.dat.lock", "a")
fcntl.lockf(f, fcntl.LOCK_EX, 1, 0)
print("held", flush=True)
time.sleep(13)' > held.txt &
  holder=$!
  within 50 grep -q held held.txt
  printf 'k\n\n' | run entries add --store busy.dat second > out.txt 2> err.txt
  rc=$?
  check "a writer waiting past its bound exits 2" [ "$rc" -eq 2 ]
  check "and says another writer holds the store" grep -q "another writer has held it" err.txt || cat err.txt
  check "and changes nothing" [ "$(run entries list --store busy.dat | tr '\n' ,)" = "first," ]
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
fi

# A store cut short: refused and left as it was, by readers and writers.
for name in one two three; do printf 'k\n\n' | run entries add --store whole.dat "$name"; done
head -c 130 whole.dat > cut.dat  # three entries less 30 bytes
cp cut.dat cut-before.dat
run entries list --store cut.dat > out.txt 2> err.txt
{ [ $? -eq 2 ] && grep -q "cut short" err.txt; }
check "a store cut short exits 2 when listed" [ $? -eq 0 ]
printf 'k\n\n' | run entries add --store cut.dat another > out.txt 2> err.txt
check "a store cut short exits 2 on add" [ $? -eq 2 ]
check "and is not written over" cmp -s cut.dat cut-before.dat
run encrypt --store s.dat --entry nobody < plain.txt > out.txt 2> err.txt
check "unknown entry exits 1, as in delete" [ $? -eq 1 ]

# Settings: the default key can be replaced.
printf '[CIPHER]\r\nDEFAULTKEY=site-default\r\n' > t.ini
check "settings default key differs from the built-in" refuses d.txt 'raw encrypt --settings t.ini < plain.txt' 'run detect'
run detect --settings t.ini < d.txt
check "settings default key recognised" [ $? -eq 0 ]

# Usage errors and help.
raw encrypt --bogus < plain.txt > /dev/null 2>&1
check "unknown option exits 2" [ $? -eq 2 ]
raw encrypt --key-file missing.txt < plain.txt > /dev/null 2>&1
check "missing key file exits 2" [ $? -eq 2 ]
printf 'a\0b' | raw encrypt --key-file key.txt > out.txt 2> err.txt
check "a zero byte in the input exits 2" [ $? -eq 2 ]
check "nothing armoured from a zero byte" [ ! -s out.txt ]
check "the zero byte is named" grep -q "zero byte" err.txt
# Text encodings: the locale's (named here, so that every build agrees)
# to the program's payloads and back. Japanese travels as Shift-JIS, text
# Shift-JIS cannot hold as UTF-8; nothing becomes "?".
while IFS='|' read -r name text payload; do
  printf '%s' "$text" > "$name.txt"
  run encrypt --encoding UTF-8 --key-file key.txt < "$name.txt" > "$name.arm"
  check "$name: encrypt exits 0" [ $? -eq 0 ]
  run decrypt --encoding UTF-8 --key-file key.txt < "$name.arm" > "$name.back"
  check "$name: decrypts to the same text" cmp -s "$name.txt" "$name.back"
  raw decrypt --key-file key.txt < "$name.arm" > "$name.payload"
  check "$name: payload bytes" [ "$(od -An -tx1 "$name.payload" | tr -d ' \n')" = "$payload" ]
done <<'TABLE'
ascii|plain text|706c61696e2074657874
japanese|日本語|93fa967b8cea
emoji|é 😀|c3a920f09f9880
TABLE
# Armour made on the Windows side (a Shift-JIS payload) reads as UTF-8 text.
printf 'fixture-key\n' > fixture-key.txt
printf 'eGTbESeVecKQ1wXUEdFk8XGmUWsPSUqZ1Fdmhrbuap2I1SvQ' > windows.arm
run decrypt --encoding UTF-8 --key-file fixture-key.txt < windows.arm > windows.txt
check "Windows armour decrypts to UTF-8" [ "$(cat windows.txt)" = "日本語のテキスト" ]
run decrypt --encoding CP932 --key-file key.txt < emoji.arm > out.txt 2> err.txt
check "text the output encoding cannot show exits 2" [ $? -eq 2 ]
check "nothing shown in its place" [ ! -s out.txt ]
printf 'caf\xe9' | run encrypt --encoding UTF-8 --key-file key.txt > out.txt 2> err.txt
check "input not in its encoding exits 2" [ $? -eq 2 ]
check "the encoding is named" grep -q "UTF-8" err.txt
run encrypt --encoding NO-SUCH-CODE --key-file key.txt < ascii.txt > out.txt 2> err.txt
check "an unknown encoding exits 2" [ $? -eq 2 ]
printf '日本\n' | run entries add --encoding UTF-8 --store j.dat 名前
check "a Japanese entry name is stored" [ $? -eq 0 ]
check "and listed as it was typed" [ "$(run entries list --encoding UTF-8 --store j.dat | tr -d '\r')" = "名前" ]
run encrypt --encoding UTF-8 --store j.dat --entry 名前 < japanese.txt > j.arm
check "the entry opens its armour" [ "$(run decrypt --encoding UTF-8 --store j.dat --entry 名前 < j.arm)" = "日本語" ]
# File names in any script, on every system: the store and the key file
# are the files named, not others made of the name's bytes.
printf 'k\n\n' | run entries add --encoding UTF-8 --store パスワード-café.dat Beta
{ [ -f パスワード-café.dat ] && [ "$(ls | grep 'café' | grep -vc '^パスワード-café\.dat\(\.lock\)\?$')" -eq 0 ]; }
check "a store named in Japanese and accents is that file" [ $? -eq 0 ]
printf 'master-key\n' > 鍵.txt
run encrypt --key-file 鍵.txt < ascii.txt > k.arm 2> err.txt
check "a key file named in Japanese gives its key" [ "$(run decrypt --key-file key.txt < k.arm)" = "plain text" ] || show err.txt
raw entries list --store j.dat > j.names
check "the name is kept as Shift-JIS" [ "$(od -An -tx1 j.names | tr -d ' \n')" = "96bc914f0a" ]

# Honest results.
: > empty-key.txt
printf '\nsecond line\n' > blank-key.txt
for k in empty-key.txt blank-key.txt; do
  run encrypt --key-file "$k" < ascii.txt > out.txt 2> err.txt
  check "$k: an empty key exits 2" [ $? -eq 2 ]
  check "$k: no armour under the default key" [ ! -s out.txt ]
done
raw decrypt --partial --key-file key.txt < cut.txt > out.txt 2> err.txt
check "--partial prints what the whole blocks hold" [ $? -eq 0 ]
check "--partial says the armour is cut" grep -q "cut short" err.txt
check "--partial gives a prefix of the text" [ "$(head -c "$(wc -c < out.txt)" long.txt)" = "$(cat out.txt)" ]
check "--partial gives some text" [ -s out.txt ]
if [ -w /dev/full ] && [ "$#" -eq 1 ]; then  # native: the device is the file
  raw encrypt --key-file key.txt < plain.txt > /dev/full 2> err.txt
  check "a full disk exits 2" [ $? -eq 2 ]
  raw encrypt --key-file key.txt < . > out.txt 2> err.txt
  check "standard input that cannot be read exits 2" [ $? -eq 2 ]
  # Refused at its first zero byte, not after reading all there is.
  timeout 60 "${cli[@]}" encrypt --raw --key-file key.txt < /dev/zero > out.txt 2> err.txt
  check "endless input with a zero byte exits 2 at once" [ $? -eq 2 ]
fi
cp s.dat ro.dat
chmod 444 ro.dat
listed=$(run entries list --store ro.dat 2> err.txt | tr -d '\r')
check "a read-only store lists" [ "$listed" = "Beta" ] || { echo "    listed: $listed"; show err.txt; }
raw encrypt --store ro.dat --entry Beta < plain.txt > out.txt
check "a read-only store gives keys" [ $? -eq 0 ]
chmod 644 ro.dat
printf 'junk junk junk junk junk junk junk junk junk junk junk junk' > junk.dat
run entries list --store junk.dat > out.txt 2> err.txt
check "a store that does not decode exits 2" [ $? -eq 2 ]
check "and names the file" grep -q "junk.dat" err.txt
run --version > out.txt
check "--version" grep -q "^tavrin-cli 1\.0\.0\.9" out.txt
if [ -w /dev/full ] && [ "$#" -eq 1 ]; then
  run --version > /dev/full 2> err.txt
  check "--version to a full disk exits 2" [ $? -eq 2 ]
fi

# Each command's help names its own options, and the exit codes.
while read -r cmd option; do
  # shellcheck disable=SC2086
  run ${cmd/-/ } --help > help.txt 2>&1
  rc=$?
  check "--help for $cmd exits 0" [ $rc -eq 0 ] || { echo "    exit code $rc"; show help.txt; }
  check "help for $cmd names $option" grep -qF -- "$option" help.txt
done <<'TABLE'
encrypt --key-file
encrypt Exit codes: 0 done
decrypt --sub-key-file
decrypt --partial
process --entry
detect --settings
entries-list --store
entries-add NAME
entries-delete NAME
TABLE


# Under Wine: a save keeps the store's attributes (a hidden store stays
# hidden), as the program's does. Only where the folder keeps attributes
# at all: Wine keeps them in extended attributes, which not every file
# system under it has.
if [ "${#cli[@]}" -gt 1 ] && [[ "$(basename "${cli[0]}")" == wine* ]]; then
  attrs_of() { "${cli[@]:0:2}" attrib hidden.dat 2>/dev/null | tr -d '\r'; }
  hidden() { [[ "${1%%hidden.dat*}" == *H* ]]; }
  printf 'k\n\n' | run entries add --store hidden.dat first
  "${cli[@]:0:2}" attrib +h hidden.dat >/dev/null 2>&1
  before=$(attrs_of)
  if hidden "$before"; then
    printf 'k\n\n' | run entries add --store hidden.dat second
    attrs=$(attrs_of)
    check "a store made hidden stays hidden after tavrin-cli.exe saves it" hidden "$attrs" ||
      echo "    attrib: $attrs"
  else
    echo "note: this folder keeps no file attributes (attrib: $before); the hidden store is not checked here"
  fi
fi

# A line break after a whole armour is the text's own, as one before it.
printf 'k\n' > lb-key.txt
printf 'line break kept' | run encrypt --encoding UTF-8 --key-file lb-key.txt > lb.arm
while IFS='|' read -r before after; do
  { printf "$before"; cat lb.arm; printf "$after"; } > lb-in.txt
  run process --encoding UTF-8 --key-file lb-key.txt < lb-in.txt > lb-out.txt
  check "process keeps the line breaks around a whole armour ([$before] [$after])" \
    [ "$(od -An -tx1 < lb-out.txt)" = "$(printf "${before}line break kept$after" | od -An -tx1)" ] ||
    od -c lb-out.txt | head -3
done <<'TABLE'
|\r\n
|\n
\n|\n
\r\n\r\n|\r\n
TABLE

summary
