# Shared by scripts/test and scripts/run: what this project needs on a
# Debian 12 machine, installed only when missing.

PACKAGES=(cmake ninja-build g++ python3 googletest libgtest-dev libbenchmark-dev libssl-dev
  clang libclang-rt-14-dev libcli11-dev
  g++-mingw-w64-i686-posix mingw-w64-i686-dev g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  wine wine32:i386 wine64 xvfb xauth xdotool xclip imagemagick fonts-ipafont-gothic
  fonts-wine locales curl ca-certificates libx11-dev libxfixes-dev
  libwayland-dev libwayland-bin pkg-config sway wl-clipboard
  libsodium-dev autoconf automake libtool dpkg-dev expect age
  copyq diodon xfce4-clipman clipman tk xwayland dbus-daemon libglib2.0-bin
  libsecret-1-dev gnome-keyring dbus)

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

# The prefix is made once and kept as the template every test copies
# (scripts/world); made again when Wine or this recipe changes. Side by
# side suites wait for one another here rather than make it twice.
ensure_wineprefix() {
  wine_env "$1"
  local version
  version="$("$WINE" --version 2>/dev/null) $(declare -f ensure_wineprefix | sha256sum | cut -c1-16)"
  [ "$(cat "$WINEPREFIX/.tavrin-ready" 2>/dev/null)" = "$version" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    [ "$(cat "$WINEPREFIX/.tavrin-ready" 2>/dev/null)" = "$version" ] && exit 0
    rm -rf "$WINEPREFIX"
    # Made in the default locale whichever test asks first: the profile's
    # folder names follow it.
    unset TAVRIN_LANG
    wine_env "$WINEARCH"
    echo "Creating the Wine prefix $WINEPREFIX"
    "$WINE" wineboot -i >/dev/null 2>&1
    "$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
      /v 'ＭＳ Ｐゴシック' /d IPAPGothic /f >/dev/null 2>&1
    "$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
      /v 'ＭＳ ゴシック' /d IPAGothic /f >/dev/null 2>&1
    "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
    # Wine's stand-in for the notification area waits 2 s for a window
    # manager (there is none under Xvfb) each time it hides, at every
    # program's exit; left unmanaged it does not. The program's own windows
    # stay managed, as on a desktop.
    "$WINE" reg add 'HKCU\Software\Wine\AppDefaults\explorer.exe\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
    echo "$version" > "$WINEPREFIX/.tavrin-ready"
  ) 9>"$WINEPREFIX.lock"
}

# A copy of a prepared prefix, made in a moment: the libraries and programs
# Wine put there (1.3 GB; Wine never writes them again) are hard links to
# the template's, everything else (registry, profile, settings) is the
# copy's own. Across file systems, a whole copy.
copy_wineprefix() {  # TEMPLATE COPY
  local from=$1 to=$2
  if ! cp -al "$from" "$to" 2>/dev/null; then
    rm -rf "$to"
    cp -a "$from" "$to"
    return
  fi
  (cd "$from" && find . -type f ! -iregex '.*\.\(dll\|exe\|drv\|sys\|ocx\|tlb\|ds\|nls\|msstyles\|acm\|cpl\|ax\|mui\|com\|ime\)' -print0 |
    xargs -0 -r cp -a --remove-destination --parents -t "$to")
}

# world_enter [win32|win64]: makes this shell a world of its own for a test
# (scripts/world): an X display with its own clipboard, a temporary folder,
# and for an architecture a copy of the prepared Wine prefix with its own
# warm Wine server. world_leave (at exit) ends them and removes it all.
world_enter() {
  local arch=${1:-} template=
  if [ -n "$arch" ]; then
    ensure_wineprefix "$arch" || { echo "world: no Wine prefix for $arch" >&2; return 1; }
    template=$WINEPREFIX
  fi
  # In the temporary folder: a test may run a program as another user, who
  # must reach a folder of its own in the world's.
  TAVRIN_WORLD=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-world.XXXXXX") || return 1
  export TAVRIN_WORLD
  # Whose it is: a run that finds a world whose owner is gone removes it.
  echo $$ >"$TAVRIN_WORLD/owner"
  world_arch=$arch world_xvfb= world_prefix=
  trap world_leave EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  chmod 755 "$TAVRIN_WORLD"
  mkdir -m 1777 "$TAVRIN_WORLD/tmp"
  export TMPDIR=$TAVRIN_WORLD/tmp
  # Xvfb takes the first free display itself and says which (no race with
  # other servers starting at the same moment, as xvfb-run -a has).
  mkfifo "$TAVRIN_WORLD/displayfd"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -ac \
    3>"$TAVRIN_WORLD/displayfd" >"$TAVRIN_WORLD/xvfb.log" 2>&1 </dev/null &
  world_xvfb=$!
  local display=
  read -r -t 60 display <"$TAVRIN_WORLD/displayfd"
  if [ -z "$display" ]; then
    echo "world: Xvfb did not start within 60 s:" >&2
    cat "$TAVRIN_WORLD/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=:$display
  unset XAUTHORITY WAYLAND_DISPLAY
  [ -n "$arch" ] || return 0
  # Beside the template: hard links need the same file system.
  mkdir -p "$(dirname "$template")/worlds"
  world_prefix=$(mktemp -d "$(dirname "$template")/worlds/$arch.XXXXXX") || return 1
  echo $$ >"$world_prefix/owner"
  copy_wineprefix "$template" "$world_prefix/prefix" || { echo "world: the Wine prefix could not be copied" >&2; return 1; }
  export WINEPREFIX=$world_prefix/prefix
  export TAVRIN_WINEPREFIX=$WINEPREFIX
  # A server kept alive, warmed by a first start: each program then starts
  # in a moment (a bare persistent server without the warm-up hung). For a
  # minute only: a world killed with its test leaves no server for ever.
  wineserver -p60
  "$WINE" wineboot >/dev/null 2>&1
}

world_leave() {
  [ -n "${TAVRIN_WORLD:-}" ] || return 0
  if [ -n "$world_arch" ]; then
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
  fi
  if [ -n "$world_xvfb" ]; then
    kill "$world_xvfb" 2>/dev/null
    wait "$world_xvfb" 2>/dev/null
  fi
  rm -rf "$TAVRIN_WORLD" ${world_prefix:+"$world_prefix"}
  TAVRIN_WORLD=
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

# Node and npm, for the age test kit and the age peer: Debian's packages
# where no node is installed (a machine may have its own, which provides npm).
ensure_node() {
  command -v node >/dev/null && command -v npm >/dev/null && return 0
  PACKAGES=(nodejs npm) ensure_packages
}

# libsodium for a MinGW-w64 target (i686 or x86_64), static, built from
# Debian's source package of the version installed natively: apt checks
# the signed index, the .dsc and the tarball's digests, and dpkg-source
# applies Debian's patches. apt runs on a sources list and state folder of
# our own, so the machine's apt configuration is left as it is. Prints the
# installed prefix (include/, lib/libsodium.a); fails when it cannot be had.
# Suites side by side share its source and apt's state: one at a time.
# TAVRIN_THIRD_PARTY names another project folder's build/third_party to
# take it from.
sodium_mingw() {
  local dir=${TAVRIN_THIRD_PARTY:-$ROOT/build/third_party}
  mkdir -p "$dir"
  (
    flock 9
    sodium_mingw_locked "$1" "$dir"
  ) 9>"$dir/libsodium.lock"
}
sodium_mingw_locked() {
  local arch=$1 dir=$2 version
  version=$(dpkg-query -W -f='${Version}' libsodium-dev 2>/dev/null) || return 1
  local prefix=$dir/libsodium-$version-$arch
  if [ ! -f "$prefix/lib/libsodium.a" ]; then
    local apt=$dir/apt src=$dir/libsodium-$version-source
    local -a opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
      -o "Dir::State=$apt/state" -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=root")
    if [ ! -f "$src/configure.ac" ]; then
      mkdir -p "$apt/sources.list.d" "$apt/state/lists/partial" "$apt/cache/archives/partial"
      # The suites the machine's packages come from, as source lines.
      cat >"$apt/sources.list" <<'LIST'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
LIST
      apt-get "${opts[@]}" -qq update >&2 || return 1
      rm -rf "$src" "$dir/libsodium-source.tmp"
      mkdir -p "$dir/libsodium-source.tmp"
      (cd "$dir/libsodium-source.tmp" && apt-get "${opts[@]}" -qq source "libsodium=$version" >&2) || return 1
      mv "$dir/libsodium-source.tmp"/libsodium-*/ "$src" && rm -rf "$dir/libsodium-source.tmp"
      # Debian's tarball is a snapshot of the repository: no configure yet.
      (cd "$src" && autoreconf -fi >/dev/null 2>&1) || return 1
    fi
    local work=$dir/libsodium-$version-$arch.build
    rm -rf "$work" "$prefix"
    cp -a "$src" "$work"
    # No folder of this machine in the objects: a release built in any clone
    # links the same bytes.
    (cd "$work" && ./configure -q --host="$arch-w64-mingw32" --disable-shared --prefix="$prefix" \
        CC="$arch-w64-mingw32-gcc-posix" CFLAGS="-O2 -ffile-prefix-map=$work/=libsodium/" >&2 &&
      make -s -j4 >&2 && make -s install >/dev/null) || { rm -rf "$prefix"; return 1; }
    rm -rf "$work"
  fi
  echo "$prefix"
}

# The configure option that gives a Windows preset (windows: i686,
# windows64: x86_64) its libsodium.
windows_sodium_option() {
  local arch=i686 prefix
  [ "$1" = windows64 ] && arch=x86_64
  prefix=$(sodium_mingw "$arch") || { echo "libsodium for $arch-w64-mingw32 could not be built" >&2; return 1; }
  echo "-DTAVRIN_SODIUM_ROOT=$prefix"
}

# The Windows build's cipher benchmark (no OpenSSL there: the paths
# against each other), then the clipboard's road through the transform.
# TAVRIN_BENCH_TIME shortens them under emulation.
run_windows_bench() {
  local preset=$1 arch=$2 dir=$ROOT/build/$1/bench
  grep -q '^TAVRIN_BENCH:BOOL=ON' "$ROOT/build/$preset/CMakeCache.txt" 2>/dev/null && [ -f "$dir/crypt_bench.exe" ] ||
    { echo "(no benchmark in this build)"; return 0; }
  (
    world_enter "$arch" || exit 1
    "$WINE" "$dir/crypt_bench.exe" --benchmark_color=false \
      --benchmark_min_time="${TAVRIN_BENCH_TIME:-0.2}" 2>&1 | tr -d '\r'
    rc=${PIPESTATUS[0]}
    [ "$rc" -eq 0 ] || exit "$rc"
    echo "-- the clipboard's road (10 MB texts)"
    "$WINE" "$dir/transform_bench.exe" --benchmark_color=false --benchmark_filter='ClipboardRoundTrip|RoundTrip/Ascii_one|Convert|ClipboardLimit' \
      --benchmark_min_time="${TAVRIN_BENCH_TIME:-0.2}" 2>&1 | tr -d '\r'
    exit "${PIPESTATUS[0]}"
  )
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

# Runs the tests of a Windows preset side by side, each in a world of its
# own (scripts/world). They wait far more than they compute: twice as many
# as there are cores, TAVRIN_WINDOWS_JOBS when set.
run_windows_tests() {
  local preset=$1 arch=$2
  ensure_wineprefix "$arch" || return 1
  ctest --preset "$preset" -j "${TAVRIN_WINDOWS_JOBS:-$(($(nproc) * 2))}"
}
