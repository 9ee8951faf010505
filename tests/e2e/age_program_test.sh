#!/usr/bin/env bash
# Tavrin.exe's age entries as a user and a friend meet them: xclip as the
# user's other programs, Debian's age (and npm's age-encryption, where it
# can be installed) as the friend's. A key pair's watch turns a copy into
# armour that age -d -i opens (Japanese, emoji, 1 MB) and opens the friend's
# armour, whole or quoted in a reply; the public key copied from the menu
# stays as copied; a passphrase entry's armour opens with age -d through a
# pseudo-terminal and the reverse, and a copy made while scrypt works on an
# earlier one wins; the properties window from the keyboard: a key pair
# made, its key copied, a recipient pasted, a bad one refused, the active
# key pair deleted (watching pauses, nothing sealed).
# Arguments: Tavrin.exe, poke.exe, the folder for npm's peer, then the
# command that runs tavrin-cli, then "--" and the command that runs a
# Windows program. Needs an X display and WINEPREFIX (copied).
set -u
exe=$1
poke_exe=$2
peer_dir_given=$3
shift 3
cli=()
while [ "$1" != -- ]; do cli+=("$1"); shift; done
shift
runner=("$@")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../support/check.sh"
. "$here/../age/peer_support.sh"
. "$here/own_prefix.sh"
for tool in age age-keygen expect xclip xdotool; do
  command -v $tool > /dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
# The npm peer where node runs (the scripts install it; an install that
# fails fails the test); age alone where there is none (the emulated
# machine).
node_ok=
if command -v node > /dev/null && command -v npm > /dev/null; then
  install_node_peer "$peer_dir_given"
  node_ok=1
fi
own_prefix
cd "$top" || exit 2
run_cli() { timeout 60 "${cli[@]}" "$@"; }
ended() { ! kill -0 "$program" 2> /dev/null; }
shown() { poke rect "$1" > /dev/null 2>&1; }
start() {
  printf '[OPTION]\r\nCLIPVIEW=0\r\nPASSID=%s\r\n' "$1" > Tavrin.ini
  "${runner[@]}" Tavrin.exe &
  program=$!
  # Only a passphrase opens the store: the program asks at start.
  within 300 shown TUnlockForm || echo "    the program did not ask for the passphrase"
  poke settext TUnlockForm 0 'store pass' > /dev/null
  poke key TUnlockForm 0 0x0D > /dev/null
}
close_program() {
  poke TMainForm 0x0010 0 0 > /dev/null
  within 300 ended
  program=
}
copy() { printf '%s' "$1" | xclip -selection clipboard -i; }
copy_file() { xclip -selection clipboard -i < "$1"; }
is_armour() { clip | head -n 1 | grep -q '^-----BEGIN AGE ENCRYPTED FILE-----'; }
holds_file() { clip > clip.txt && cmp -s "$1" clip.txt; }
holds() { [ "$(clip)" = "$1" ]; }
# The clipboard is armour that this key's age -d -i opens to the file. Read
# as the program's world holds it: Wine's bridge garbles a large text read
# through xclip, and gives a copied text Windows' line ends.
opens_with() {  # opens_with KEYFILE FILE
  poke paste clip.crlf > /dev/null && tr -d '\r' < clip.crlf > clip.age &&
    head -n 1 clip.age | grep -q '^-----BEGIN AGE ENCRYPTED FILE-----' &&
    age -d -i "$1" clip.age 2> /dev/null | tr -d '\r' > back.txt && cmp -s "$2" back.txt
}
# Menus and windows of Wine take keys once X gives them the focus (there is
# no window manager to do it): the open menu, or a click on a tab.
focus_menu() { xdotool windowfocus "$(xdotool search --onlyvisible --name '^$' | tail -n 1)"; }
click_tab() {  # click_tab N
  local x y
  xdotool windowfocus "$(xdotool search --onlyvisible --name 'KettrinLite' | head -n 1)"
  read -r x y < <(poke tab TMainForm "$1")
  xdotool mousemove "$x" "$y"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
  sleep 1
}
no_box() { ! shown '#32770'; }
not_listed() { ! listed | grep -q "^$1"; }
friend_opens_text() { printf '%s' "$1" > probe.txt && opens_with friend.key probe.txt; }

cp "$exe" Tavrin.exe
printf 'store pass\n' > pw.txt
store=(--store Tavrin.dat --store-passphrase-file pw.txt)
printf 'k\n\n' | run_cli entries add --store Tavrin.dat keys
run_cli store protect --store Tavrin.dat --passphrase-file pw.txt --passes 1 --memory-mib 8 2> /dev/null
age-keygen -o me.key 2> /dev/null
age-keygen -o friend.key 2> /dev/null
mine=$(age-keygen -y me.key)
friend=$(age-keygen -y friend.key)
run_cli entries add "${store[@]}" mine --age-identity me.key > /dev/null
run_cli entries recipients "${store[@]}" mine add --name Aiko "$friend"
printf 'パス word 🔑\n' > team.txt
passphrase=$(head -n 1 team.txt)
run_cli entries add "${store[@]}" team --age-passphrase --passphrase-file team.txt

printf '日本語のテキスト、絵文字も 😀🔑' > japanese.txt
mixed_text 1m.txt 1000000 11

# A key pair active: copies become armour to the friend and to the user.
start mine
check "the key pair's program seals copies the friend's age opens" program_watching friend_opens_text
for t in japanese 1m; do
  copy_file $t.txt
  within 300 opens_with friend.key $t.txt
  check "$t: a copy becomes armour the friend's age -d -i opens to the same text" opens_with friend.key $t.txt
  check "$t: and the user's own key opens it too" opens_with me.key $t.txt
done
# The friend's armour opens; quoted in a reply, in place, the lines around
# as they were.
printf 'See you at 7 😀' > short.txt
age -r "$mine" -a -o byage.age short.txt
copy_file byage.age
within 300 holds_file short.txt
check "age -r -a armour copied becomes its text" holds_file short.txt
{ printf 'Aiko wrote:\n'; sed 's/^/> /' byage.age; printf '> -- \n> Aiko\nThanks!'; } > reply.txt
printf 'Aiko wrote:\nSee you at 7 😀\n> -- \n> Aiko\nThanks!' > reply-opened.txt
copy_file reply.txt
within 300 holds_file reply-opened.txt
check "age's armour quoted in a reply opens in place" holds_file reply-opened.txt || clip | head -5
if [ -n "$node_ok" ]; then
  node_peer encrypt --recipient "$mine" --armor short.txt bynode.age
  copy_file bynode.age
  within 300 holds_file short.txt
  check "age-encryption's armour copied becomes its text" holds_file short.txt
  { printf 'Aiko wrote:\n'; sed 's/^/> /' bynode.age; printf '> -- \n> Aiko\nThanks!'; } > reply.txt
  copy_file reply.txt
  within 300 holds_file reply-opened.txt
  check "age-encryption's armour quoted in a reply opens in place" holds_file reply-opened.txt || clip | head -5
fi
# The public key, from the icon's menu (its second item while a key pair
# is active): it stays as copied, and so does the friend's key.
poke TMainForm 0x800 1 0x7B > /dev/null
within 100 visible '#32768' || echo "    the icon's menu did not open within 10 s"
focus_menu
xdotool key Down Down Return
within 50 holds "$mine"
sleep 2
check "Copy my public key puts the key there, and it stays as copied" holds "$mine" || echo "    clipboard: $(clip | head -c 80)"
copy "$friend"
sleep 3
check "a friend's public key copied stays as copied" holds "$friend"
close_program

# A passphrase entry: its armour opens with age -d, age -p's opens here.
start team
program_watching is_armour > /dev/null
copy_file japanese.txt
within 300 is_armour
check "a passphrase entry's program seals a copy" is_armour
clip > team.age
rm -f back.txt
age_passphrase -d -o back.txt team.age
check "age -d opens it with the passphrase typed" cmp -s japanese.txt back.txt
age_passphrase -p -a -o theirs.age short.txt
copy_file theirs.age
within 300 holds_file short.txt
check "age -p -a armour copied becomes its text" holds_file short.txt
# A copy made while scrypt seals an earlier one wins.
printf 'the later copy' > later.txt
copy 'the earlier copy'
sleep 0.3
copy_file later.txt
within 300 is_armour
sleep 4  # the earlier work has ended long since
clip > later.age
rm -f back.txt
age_passphrase -d -o back.txt later.age
check "a copy made while scrypt works on an earlier one wins" cmp -s later.txt back.txt ||
  echo "    opened: $(head -c 80 back.txt 2> /dev/null)"
close_program

# The properties window from the keyboard (a left click on the icon opens
# it; a click on the age page's tab, then keys alone).
start mine
program_watching friend_opens_text > /dev/null
poke TMainForm 0x800 1 0x400 > /dev/null
within 100 visible TMainForm || echo "    the properties window did not open within 10 s"
sleep 1
click_tab 3
xdotool key alt+g
sleep 0.5
xdotool type --delay 50 pair
xdotool key Return
sleep 2
listed() { run_cli entries list "${store[@]}" | tr -d '\r'; }
made=$(listed | sed -n "s/^pair\tage key pair\t//p")
check "a key pair made from the keyboard is in the store" [ -n "$made" ] || listed
xdotool key alt+y
sleep 1
check "its key copied from the window is the store's" holds "$made" || echo "    clipboard: $(clip | head -c 80)"
copy "$friend"
sleep 1
xdotool key alt+u ctrl+v alt+n
xdotool type --delay 50 Aiko
xdotool key Return
sleep 2
recipients() { run_cli entries recipients "${store[@]}" pair list | tr -d '\r'; }
check "a recipient pasted and named is kept" [ "$(recipients)" = "$(printf '%s\tAiko' "$friend")" ] || recipients
xdotool key alt+u ctrl+a
xdotool type --delay 30 age1thisisnotakeyatall
xdotool key Return
sleep 2
check "a bad recipient is refused where it is typed" [ "$(recipients)" = "$(printf '%s\tAiko' "$friend")" ]
check "and refused without a box" no_box
# The active key pair (mine, first in the list) deleted: the program asks,
# Cancel keeps watching paused, and a copy stays as copied.
xdotool key alt+l Home Delete
within 100 shown '#32770'
check "deleting the active key pair asks for another entry" shown '#32770'
poke '#32770' 0x0111 2 0 > /dev/null  # its Cancel: chosen later
sleep 1
xdotool key alt+c
sleep 1
copy 'copied after the delete'
sleep 3
check "watching paused: a copy after the delete stays as copied" holds 'copied after the delete'
check "the deleted key pair is gone from the store" not_listed mine
close_program
summary
