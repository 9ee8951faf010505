# Shared by scripts/test and scripts/run: what this project needs on a
# Debian 12 machine, installed only when missing.

PACKAGES=(cmake ninja-build g++ python3 googletest libgtest-dev libbenchmark-dev libssl-dev
  clang libclang-rt-14-dev libcli11-dev
  g++-mingw-w64-i686-posix mingw-w64-i686-dev g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  wine wine32:i386 wine64 xvfb xauth xdotool xclip imagemagick fonts-ipafont-gothic
  fonts-wine locales curl ca-certificates libx11-dev libxfixes-dev
  libwayland-dev libwayland-bin pkg-config sway wl-clipboard)

root_cmd() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

ensure_packages() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    root_cmd dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  root_cmd apt-get update -qq
  root_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Wine reports code page 932 only when the Japanese locale exists; the
# English one (code page 1252) shows the program on a Western Windows.
ensure_locale() {
  locale -a 2>/dev/null | grep -qix 'ja_JP.utf8' && locale -a 2>/dev/null | grep -qix 'en_US.utf8' && return 0
  local l
  for l in ja_JP en_US; do
    root_cmd sed -i "s/^# *$l.UTF-8 UTF-8/$l.UTF-8 UTF-8/" /etc/locale.gen
    grep -q "^$l.UTF-8 UTF-8" /etc/locale.gen || echo "$l.UTF-8 UTF-8" | root_cmd tee -a /etc/locale.gen >/dev/null
  done
  root_cmd locale-gen >/dev/null
}

# Can this kernel execute 32-bit x86 code? Some run without IA-32
# emulation, and 32-bit Wine cannot start there.
can_run_32bit() {
  [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1
}

# The Wine prefix of the project for win32 or win64, with the Japanese
# code page (or TAVRIN_LANG's), the UI font mapped to an installed one, and
# window captions drawn without a window manager.
wine_env() {
  local arch=$1
  export WINEPREFIX=${TAVRIN_WINEPREFIX:-$ROOT/build/wineprefix-$arch}
  export WINEARCH=$arch WINEDEBUG=${WINEDEBUG:--all} LANG=${TAVRIN_LANG:-ja_JP.UTF-8}
  unset LC_ALL
  if [ "$arch" = win64 ]; then WINE=/usr/lib/wine/wine64; else WINE=/usr/lib/wine/wine; fi
  export WINE
}

ensure_wineprefix() {
  wine_env "$1"
  [ -f "$WINEPREFIX/.tavrin-ready" ] && return 0
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  echo "Creating the Wine prefix $WINEPREFIX"
  "$WINE" wineboot -i >/dev/null 2>&1
  "$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v 'ＭＳ Ｐゴシック' /d IPAPGothic /f >/dev/null 2>&1
  "$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v 'ＭＳ ゴシック' /d IPAGothic /f >/dev/null 2>&1
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.tavrin-ready"
}

# Google Benchmark's source for the Windows builds (Debian packages it for
# the native build only): the version Debian 12 ships, from Debian's
# archive, checked against the digest its signed source description
# gives. Fetched over plain HTTP as apt fetches (a proxy may present its
# own certificate); the digest is what vouches for it. Prints the source
# folder; fails when it cannot be had.
benchmark_source() {
  local version=1.7.1 digest=6430e4092653380d9dc4ccb45a1e2dc9259d581f4866dc0759713126056bc1d7
  local dir=$ROOT/build/third_party tarball
  tarball=$dir/benchmark_$version.orig.tar.gz
  if [ ! -f "$dir/benchmark-$version/CMakeLists.txt" ]; then
    mkdir -p "$dir"
    curl -sSfL -o "$tarball.part" \
      "http://deb.debian.org/debian/pool/main/b/benchmark/benchmark_$version.orig.tar.gz" >&2 || return 1
    echo "$digest  $tarball.part" | sha256sum -c --quiet - >&2 || { rm -f "$tarball.part"; return 1; }
    mv "$tarball.part" "$tarball"
    tar -xzf "$tarball" -C "$dir"
  fi
  echo "$dir/benchmark-$version"
}

# The Windows build's cipher benchmark (no OpenSSL there: the paths
# against each other), then the clipboard's road through the transform.
# TAVRIN_BENCH_TIME shortens them under emulation.
run_windows_bench() {
  local preset=$1 arch=$2 dir=$ROOT/build/$1/bench rc
  grep -q '^TAVRIN_BENCH:BOOL=ON' "$ROOT/build/$preset/CMakeCache.txt" 2>/dev/null && [ -f "$dir/crypt_bench.exe" ] ||
    { echo "(no benchmark in this build)"; return 0; }
  wine_env "$arch"
  "$WINE" "$dir/crypt_bench.exe" --benchmark_color=false \
    --benchmark_min_time="${TAVRIN_BENCH_TIME:-0.2}" 2>&1 | tr -d '\r'
  rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || return "$rc"
  echo "-- the clipboard's road (10 MB texts)"
  "$WINE" "$dir/transform_bench.exe" --benchmark_color=false --benchmark_filter='ClipboardRoundTrip|RoundTrip/Ascii_one|Convert|ClipboardLimit' \
    --benchmark_min_time="${TAVRIN_BENCH_TIME:-0.2}" 2>&1 | tr -d '\r'
  return "${PIPESTATUS[0]}"
}

# The configure options (one a line) that build a Windows preset's
# benchmark, or turn it off (with a word why) when Google Benchmark's
# source cannot be had: the tests do not depend on it.
windows_bench_options() {
  local source
  if source=$(benchmark_source); then
    printf '%s\n' -DTAVRIN_BENCH=ON "-DTAVRIN_BENCHMARK_SOURCE=$source"
  else
    echo "Google Benchmark's source could not be fetched: no cipher benchmark in this run" >&2
    echo "-DTAVRIN_BENCH=OFF"
  fi
}

# Runs the tests of a Windows preset under Xvfb with a warm wineserver.
run_windows_tests() {
  local preset=$1 arch=$2
  ensure_wineprefix "$arch"
  PRESET=$preset xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    trap "wineserver -k" EXIT
    wineserver -p; "$WINE" wineboot >/dev/null 2>&1
    ctest --preset "$PRESET"'
}
