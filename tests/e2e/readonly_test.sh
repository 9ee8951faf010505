#!/usr/bin/env bash
# Tavrin.exe in a folder its user may not write (Program Files for a
# normal user): the settings and store go to %APPDATA%\KettrinLite,
# starting from the settings found beside the program, nothing is written
# beside it, and no box is shown.
# Arguments: Tavrin.exe, poke.exe, then the command that runs a Windows
# program. Needs root (root ignores the mode bits, so Wine runs as the
# user nobody), an X display (xclip) and WINEPREFIX, which is copied.
set -u
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: cannot run Wine as another user: skipped"
  exit 77
fi
for tool in setpriv xclip wineserver; do
  command -v "$tool" >/dev/null || { echo "no $tool here: skipped"; exit 77; }
done
user=nobody
uid=$(id -u "$user" 2>/dev/null) || { echo "no user $user here: skipped"; exit 77; }
gid=$(id -g "$user")
exe=$1
poke_exe=$2
shift 2
runner=("$@")
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"

top=$(mktemp -d)
chmod 755 "$top"
home=$top/home
mkdir "$home"
# Wine wants a prefix of the user's own, and a home of its own.
cp -a "${WINEPREFIX:?}" "$home/prefix"
# Debian's Wine keeps the name of its server's folder in the prefix: the
# template owner's folder, closed to others.
rm -f "$home/prefix/wineserver"
mkdir "$home/tmp"
cp "$poke_exe" "$home/poke.exe"
# The display's cookie, readable by the user.
xauth=
if [ -n "${XAUTHORITY:-}" ] && [ -f "$XAUTHORITY" ]; then
  xauth=$home/.Xauthority
  cp "$XAUTHORITY" "$xauth"
fi
chown -R "$uid:$gid" "$home"
as_user() {
  setpriv --reuid="$uid" --regid="$gid" --clear-groups \
    env HOME="$home" TMPDIR="$home/tmp" USER="$user" LOGNAME="$user" XAUTHORITY="$xauth" \
    WINEPREFIX="$home/prefix" TAVRIN_WINEPREFIX="$home/prefix" WINEDEBUG=-all "$@"
}
if ! as_user test -x "${runner[0]}"; then
  echo "$user cannot run ${runner[0]} (a folder on its path is closed): skipped"
  rm -rf "$top"
  exit 77
fi
program=
stop() {
  [ -n "$program" ] && kill "$program" 2>/dev/null
  as_user wineserver -k 2>/dev/null
  rm -rf "$top"
}
trap stop EXIT

# Readable, not writable, by the user; a name no single code page holds.
folder=$top/Programme-データ-café
mkdir "$folder"
cp "$exe" "$folder/Tavrin.exe"
printf '[OPTION]\r\nCLIPVIEW=0\r\n' > "$folder/Tavrin.ini"
chmod 555 "$folder"
snapshot() { stat -c %y "$folder"; ls -lA --time-style=full-iso "$folder"; }
before=$(snapshot)

poke() { as_user "${runner[@]}" "$home/poke.exe" "$@"; }
shown() { poke rect "$1" >/dev/null 2>&1; }
no_box() { ! shown '#32770'; }
ended() { ! kill -0 "$program" 2>/dev/null; }
# The copy was replaced (made armour).
changed() {
  local now
  now=$(clip)
  [ -n "$now" ] && [ "$now" != "$1" ]
}

cd "$folder" || exit 2
as_user "${runner[@]}" "$folder/Tavrin.exe" &
program=$!
check "the program turns a copy into armour within a minute of its start" program_watching changed
check "no box is shown at start" no_box
poke TMainForm 0x0010 0 0 >/dev/null  # WM_CLOSE
check "the program ends when asked to close" within 300 ended ||
  { shown '#32770' && echo "    a box is shown"; }
program=

check "nothing is written beside the program" [ "$(snapshot)" = "$before" ] ||
  ls -A "$folder" | sed 's/^/    /'
saved=$home/prefix/drive_c/users/$user/AppData/Roaming/KettrinLite/Tavrin.ini
check "the settings are in %APPDATA%\\KettrinLite" [ -f "$saved" ]
check "they were copied from beside the program" grep -qs '^CLIPVIEW=0' "$saved"
check "they were saved at the program's exit" grep -qs '^TOGGLE=' "$saved"
summary
