#!/usr/bin/env bash
# Tavrin.exe on a display at 150% (144 DPI, as the user sets it): the
# properties window is laid out at that scale, 1.5 times its design.
# Arguments: Tavrin.exe, poke.exe, then the command that runs a Windows
# program. Needs an X display and WINEPREFIX, which is copied.
set -u
exe=$1
poke_exe=$2
shift 2
runner=("$@")
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
. "$(dirname "${BASH_SOURCE[0]}")/own_prefix.sh"
own_prefix
cd "$top" || exit 2

# The scale is read when the session starts.
wineserver -k 2>/dev/null
"${runner[@]}" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
wineserver -w
cp "$exe" Tavrin.exe
printf '[OPTION]\r\nCLIPVIEW=1\r\n' > Tavrin.ini
"${runner[@]}" Tavrin.exe &
program=$!
running() { poke rect TMainForm >/dev/null 2>&1; }
check "the program starts" within 300 running
poke TMainForm 0x800 1 0x400 >/dev/null  # a click on the icon (select)
within 100 visible TMainForm || echo "    the properties window did not open within 10 s"
read -r _ _ _ _ cw ch < <(poke rect TMainForm)
check "the properties window is 1.5 times its design at 144 DPI (client ${cw}x${ch})" \
  [ "$cw x $ch" = "588 x 410" ]
# Asked to close while shown, the window closes as its Close button does;
# asked again, hidden, the program ends.
poke TMainForm 0x0010 0 0 >/dev/null
poke TMainForm 0x0010 0 0 >/dev/null
ended() { ! kill -0 "$program" 2>/dev/null; }
check "the program ends when asked" within 300 ended
program=
summary
