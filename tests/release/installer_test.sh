#!/usr/bin/env bash
# The per-user installer as a user meets it, in a new 32-bit Wine prefix:
# a silent install, the installed program at work, an upgrade over the
# running program, and the silent uninstall.
# Argument: the release folder scripts/release made (build/release). Needs
# an X display (xclip) and makensis (the upgrade is a second installer).
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/support/check.sh"
rel=$(cd "$1" && pwd)
setup=$(ls "$rel"/KettrinLite-*-setup.exe)
version=${setup##*/KettrinLite-}
version=${version%-setup.exe}
stage=$rel/work/stage
cli=$rel/work/native/cli/tavrin-cli

WINE=/usr/lib/wine/wine
if ! "$WINE" --version >/dev/null 2>&1; then
  # The installer is 32-bit code, as the program is; the emulated machine
  # of scripts/test-32bit does not run this test yet.
  echo "this kernel cannot run 32-bit Wine: the installer test is skipped"
  exit 77
fi
top=$(mktemp -d)
stop() {
  wineserver -k 2>/dev/null
  rm -rf "$top"
}
trap stop EXIT
# No menu entries of the prefix's shortcuts in the user's desktop.
export WINEPREFIX=$top/prefix WINEARCH=win32 WINEDEBUG=-all LANG=${TAVRIN_LANG:-ja_JP.UTF-8}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset LC_ALL
"$WINE" wineboot -i >/dev/null 2>&1
wineserver -w

wine_path() { "$WINE" cmd /c echo "$1" 2>/dev/null | tr -d '\r'; }
unix_path() { "$WINE" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
win=$(wine_path '%LOCALAPPDATA%')\\Programs\\KettrinLite
dir=$(unix_path "$win")
shortcut=$(unix_path "$(wine_path '%APPDATA%')\\Microsoft\\Windows\\Start Menu\\Programs\\KettrinLite.lnk")
uninst_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KettrinLite'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
approved_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run'

# A registry value's data, or nothing (and failure) when it is not there.
reg_value() {
  "$WINE" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^    $2    REG_[A-Z_]*    //p" | grep .
}
install() { timeout 300 "$WINE" "$1" /S; }
# The uninstaller runs from a copy of itself in the temporary folder, and
# its first process returns at once: done when its entry is gone.
uninstall() {
  local command
  command=$(reg_value "$uninst_key" QuietUninstallString) || return 1
  [ "$command" = "\"$win\\uninstall.exe\" /S" ] || return 1
  timeout 120 "$WINE" "$win\\uninstall.exe" /S
  within 1200 uninstalled
}
uninstalled() { ! reg_value "$uninst_key" DisplayName >/dev/null && [ ! -e "$dir/uninstall.exe" ]; }
# The program's processes of this prefix started from the installed copy.
installed_program() {
  local pid
  for pid in $(pgrep -f 'Programs.KettrinLite.Tavrin\.exe'); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
}
none_running() { [ -z "$(installed_program)" ]; }
absent() { ! "$@"; }
has_value() { reg_value "$@" >/dev/null; }
# The clipboard holds armour of the text, under the entry Peer.
armour_of() {
  local now
  now=$(clip)
  [ -n "$now" ] && [ "$now" != "$1" ] &&
    [ "$(printf '%s' "$now" | timeout 60 "$cli" decrypt --encoding UTF-8 --store "$dir/Tavrin.dat" --entry Peer 2>/dev/null)" = "$1" ]
}

# ---- A silent install in a new prefix.
install "$setup"
check "the silent install succeeds" [ $? -eq 0 ]
for f in Tavrin.exe tavrin-cli.exe README.txt LICENSE.txt; do
  check "$f is installed in %LOCALAPPDATA%\\Programs\\KettrinLite as built" cmp -s "$stage/$f" "$dir/$f"
done
check "the uninstaller is installed beside them" [ -f "$dir/uninstall.exe" ]
# One version: the installer's, the program's version resource's and
# the command line's.
check "the installed program's version resource says $version" grep -qxF "$version" <(strings -a -el "$dir/Tavrin.exe")
check "the installed tavrin-cli.exe --version says $version" \
  [ "$(timeout 60 "$WINE" "$win\\tavrin-cli.exe" --version | tr -d '\r')" = "tavrin-cli $version" ]
check "the Start menu shortcut starts the installed program" \
  grep -qaF 'KettrinLite\Tavrin.exe' <(strings -a -el "$shortcut" 2>/dev/null; strings -a "$shortcut" 2>/dev/null)
size_kib=$(($(cat "$dir/Tavrin.exe" "$dir/tavrin-cli.exe" "$dir/README.txt" "$dir/LICENSE.txt" | wc -c) / 1024))
while IFS='|' read -r name want; do
  check "the uninstall entry's $name" [ "$(reg_value "$uninst_key" "$name")" = "$want" ] ||
    echo "    $name: $(reg_value "$uninst_key" "$name")"
done <<EOF
DisplayName|KettrinLite.
DisplayVersion|$version
Publisher|Tavrin developers
DisplayIcon|$win\\Tavrin.exe,0
InstallLocation|$win
UninstallString|"$win\\uninstall.exe"
QuietUninstallString|"$win\\uninstall.exe" /S
EOF
size=$(($(reg_value "$uninst_key" EstimatedSize)))
{ [ "$size" -ge "$size_kib" ] && [ "$size" -le $((size_kib + 64)) ]; }
check "the uninstall entry's EstimatedSize is what its files take ($size_kib KiB)" [ $? -eq 0 ]

# ---- The installed program at work, its store and settings beside it.
printf 'peer-master\npeer-sub\n' |
  timeout 60 "$WINE" "$win\\tavrin-cli.exe" entries add --encoding UTF-8 --store "$win\\Tavrin.dat" Peer
check "the installed tavrin-cli.exe makes a store" [ -s "$dir/Tavrin.dat" ]
printf '[OPTION]\r\nCLIPVIEW=0\r\nPASSID=Peer\r\n' >"$dir/Tavrin.ini"
start_installed() { (cd "$dir" && exec "$WINE" "$win\\Tavrin.exe") & }
start_installed
check "the program installed starts from there and turns a copy into armour" program_watching armour_of
# Its exit writes what it keeps; from then on its files change no more.
timeout 120 "$WINE" wineboot --end-session --force >/dev/null 2>&1
{ within 300 none_running && grep -q 'TOGGLE=' "$dir/Tavrin.ini"; }
check "the program ends with the session, its settings saved" [ $? -eq 0 ]
cp "$dir/Tavrin.ini" "$dir/Tavrin.dat" "$top/"
start_installed
check "the program runs again" program_watching armour_of
old=$(installed_program)
# Only a clean end writes the settings again, as it wrote them before.
printf '[OPTION]\r\nCLIPVIEW=0\r\nPASSID=Peer\r\n' >"$dir/Tavrin.ini"

# ---- An upgrade over the running program: a newer installer of another
# build (the same program with a mark at its end).
mkdir "$top/newer"
cp "$stage"/* "$top/newer/"
printf 'the newer build' >>"$top/newer/Tavrin.exe"
SOURCE_DATE_EPOCH=1 "$root/packaging/windows/make-installer" "$top/newer" 9.9.9.9 "$top/newer-setup.exe" 2>&1
install "$top/newer-setup.exe"
check "the upgrade succeeds" [ $? -eq 0 ]
{ [ -n "$old" ] && ! kill -0 "$old" 2>/dev/null; }
check "the upgrade ended the running program" [ $? -eq 0 ]
check "the upgrade replaced the program" cmp -s "$top/newer/Tavrin.exe" "$dir/Tavrin.exe"
check "the uninstall entry names the new version" [ "$(reg_value "$uninst_key" DisplayVersion)" = 9.9.9.9 ]
check "the program ended cleanly, its settings saved as at its last end" cmp -s "$top/Tavrin.ini" "$dir/Tavrin.ini"
check "Tavrin.dat is kept byte for byte over the upgrade" cmp -s "$top/Tavrin.dat" "$dir/Tavrin.dat"
new_running() { local now; now=$(installed_program); [ -n "$now" ] && [ "$now" != "$old" ]; }
check "the upgrade started the new program again" within 300 new_running
check "the new program turns a copy into armour" program_watching armour_of

# ---- The silent uninstall, the program running and starting with Windows.
"$WINE" reg add "$run_key" /v KettrinLite /d "\"$win\\Tavrin.exe\"" /f >/dev/null 2>&1
"$WINE" reg add "$approved_key" /v KettrinLite /t REG_BINARY /d 030000000000000000000000 /f >/dev/null 2>&1
uninstall
check "the silent uninstall runs the entry's QuietUninstallString and ends" [ $? -eq 0 ]
check "the uninstall ended the program" within 300 none_running
for f in Tavrin.exe tavrin-cli.exe README.txt LICENSE.txt uninstall.exe; do
  check "the uninstall removed $f" [ ! -e "$dir/$f" ]
done
check "the uninstall removed the Start menu shortcut" [ ! -e "$shortcut" ]
check "the uninstall removed the uninstall entry" absent has_value "$uninst_key" DisplayName
check "the uninstall removed the Run value" absent has_value "$run_key" KettrinLite
check "the uninstall removed the Run value's StartupApproved twin" absent has_value "$approved_key" KettrinLite
for f in Tavrin.ini Tavrin.dat; do
  check "the silent uninstall keeps $f byte for byte" cmp -s "$top/$f" "$dir/$f"
done
# The program's own files (a store's lock among them) are the user's.
check "the folder holds only the user's files" [ -z "$(ls "$dir" | grep -vxE 'Tavrin\.(ini|dat(\.lock|\.bak)?)')" ] ||
  echo "    left: $(ls "$dir" | tr '\n' ' ')"

# ---- A start with Windows of a copy elsewhere is the user's, not ours.
install "$setup"
"$WINE" reg add "$run_key" /v KettrinLite /d '"D:\stick\Tavrin.exe"' /f >/dev/null 2>&1
"$WINE" reg add "$approved_key" /v KettrinLite /t REG_BINARY /d 020000000000000000000000 /f >/dev/null 2>&1
uninstall
check "an uninstall after a new install over kept files ends" [ $? -eq 0 ]
check "the Run value of a copy elsewhere stays" [ "$(reg_value "$run_key" KettrinLite)" = '"D:\stick\Tavrin.exe"' ]
check "and its StartupApproved twin" has_value "$approved_key" KettrinLite
check "the store is still kept byte for byte" cmp -s "$top/Tavrin.dat" "$dir/Tavrin.dat"

# ---- Asked, and answered yes, the uninstaller removes the settings and
# store too, beside the program and in %APPDATA%\KettrinLite.
install "$setup"
roaming=$(unix_path "$(wine_path '%APPDATA%')\\KettrinLite")
mkdir -p "$roaming"
cp "$top/Tavrin.ini" "$top/Tavrin.dat" "$roaming/"
windows_named() { xdotool search --onlyvisible --name '^KettrinLite\. ' 2>/dev/null | wc -l; }
at_least() { [ "$(windows_named)" -ge "$1" ]; }
"$WINE" "$win\\uninstall.exe" >/dev/null 2>&1 &
# Its confirmation page (Enter: remove), then its question (default: keep).
{ within 600 at_least 1 && sleep 1 && xdotool key Return && within 600 at_least 2 && sleep 1 && xdotool key y; }
check "the uninstaller asks whether the settings and store should go" [ $? -eq 0 ]
check "the uninstall, answered yes, ends" within 1200 uninstalled
check "the answer yes removes the settings and store beside the program, and its folder" [ ! -e "$dir" ] ||
  echo "    left: $(ls "$dir" | tr '\n' ' ')"
check "and those in %APPDATA%\\KettrinLite, with the folder" [ ! -e "$roaming" ]

summary
