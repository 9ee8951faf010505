# A Wine prefix of the test's own, so that a test's settings never reach
# another's: source it after setting runner (the command that runs a
# Windows program) and poke_exe, then call own_prefix. It makes $top (a
# temporary folder, removed at exit), with a copy of WINEPREFIX in it
# unless the test runs in a world of its own already (scripts/world), ends
# the test's program ($program, when set) and the Wine server at exit, and
# gives poke, which sends the program a window message (time-limited),
# and visible.
own_prefix() {
  top=$(mktemp -d)
  export WINEDEBUG=-all
  if [ -z "${TAVRIN_WORLD:-}" ]; then
    cp -a "${WINEPREFIX:?}" "$top/prefix"
    export WINEPREFIX=$top/prefix TAVRIN_WINEPREFIX=$top/prefix
  fi
  program=
  trap own_prefix_stop EXIT
}
own_prefix_stop() {
  [ -n "$program" ] && kill "$program" 2>/dev/null
  wineserver -k 2>/dev/null
  rm -rf "$top"
}
poke() { timeout 60 "${runner[@]}" "$poke_exe" "$@" | tr -d '\r'; return "${PIPESTATUS[0]}"; }
# The first window of a class is shown (a menu: "#32768").
visible() { poke shown "$1" >/dev/null 2>&1; }
