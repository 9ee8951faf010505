#!/usr/bin/env bash
# The Debian package in a new Debian 12 tree (debootstrap's minimal one
# with man-db and the libraries the package says it needs, kept in
# $TAVRIN_DEB_TREE_CACHE, /var/cache/tavrin-release, until this script or
# those needs change; each run works in a fresh copy): installed with
# dpkg -i, run from the path, its page read with man, and removed whole.
# Argument: the release folder scripts/release made. Needs root (chroot).
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/support/check.sh"
rel=$(cd "$1" && pwd)
deb=$(ls "$rel"/tavrin-cli_*.deb)
version=$(dpkg-deb -f "$deb" Version)
if [ "$(id -u)" -ne 0 ]; then
  [ -n "${CI:-}" ] && { echo "the package test needs root (chroot): failed (CI runs every case)"; exit 1; }
  echo "the package test needs root (chroot): skipped"
  exit 77
fi

# The packages the package depends on, without versions.
needs=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/[(|].*//; s/ //g' | grep . | LC_ALL=C sort | tr '\n' ,)
cache=${TAVRIN_DEB_TREE_CACHE:-/var/cache/tavrin-release}
key=$({ cat "${BASH_SOURCE[0]}"; echo "$needs"; } | sha256sum | cut -c1-16)
image=$cache/debian12-$key.tar
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
if [ ! -f "$image" ]; then
  echo "building the Debian 12 tree (once, into $image)"
  mkdir -p "$cache"
  debootstrap --variant=minbase --include="man-db,${needs%,}" bookworm "$top/new" http://deb.debian.org/debian \
    >"$top/debootstrap.log" 2>&1 || { tail -20 "$top/debootstrap.log"; exit 1; }
  tar -C "$top/new" -cf "$image.part" . && mv "$image.part" "$image"
  # Older trees only take disk space.
  find "$cache" -maxdepth 1 -name 'debian12-*.tar' ! -name "$(basename "$image")" -delete
  rm -rf "$top/new"
fi
tree=$top/tree
mkdir "$tree"
tar -C "$tree" -xf "$image"

in_tree() { chroot "$tree" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 HOME=/root "$@"; }
# Every file and folder of the tree, but dpkg's and man-db's own records.
listing() {
  (cd "$tree" && find . -xdev \( -path ./var/lib/dpkg -o -path ./var/cache -o -path ./var/log -o -path ./tmp \) -prune \
    -o -print | LC_ALL=C sort)
}
listing >"$top/before"
cp "$deb" "$tree/tmp/"

in_tree dpkg -i "/tmp/$(basename "$deb")" >"$top/dpkg.log" 2>&1
check "dpkg -i installs the package in a new Debian 12 tree" [ $? -eq 0 ] || show "$top/dpkg.log"
check "tavrin-cli is found on the path, in /usr/bin" [ "$(in_tree sh -c 'command -v tavrin-cli')" = /usr/bin/tavrin-cli ]
check "tavrin-cli --version runs and says $version" [ "$(in_tree tavrin-cli --version)" = "tavrin-cli $version" ]
echo 'from the package' | in_tree tavrin-cli encrypt >"$top/armour"
check "tavrin-cli encrypts and decrypts there" [ "$(in_tree tavrin-cli decrypt <"$top/armour")" = 'from the package' ]
in_tree sh -c 'MANPAGER=cat MANWIDTH=80 man tavrin-cli' >"$top/man.txt" 2>&1
{ grep -q 'tavrin-cli - encrypt and decrypt text' "$top/man.txt" && grep -q '^EXIT STATUS' "$top/man.txt"; }
check "man tavrin-cli shows the page" [ $? -eq 0 ] || show "$top/man.txt"
unit=$tree/usr/lib/systemd/user/tavrin-watch.service
check "the user unit is where systemd looks for a user's units" [ -f "$unit" ]
check "the unit starts the packaged command" grep -q '^ExecStart=/usr/bin/tavrin-cli watch ' "$unit"
# Each library the command links (not those they link in turn) belongs to
# a package it names.
depends=",$(dpkg-deb -f "$deb" Depends | tr -d ' ' | sed 's/([^)]*)//g'),"
undeclared=
while read -r lib; do
  # ldd names a library "NAME => PATH", but the loader by its path alone.
  path=$(in_tree ldd /usr/bin/tavrin-cli |
    awk -v l="$lib" '$1 == l {print $3} $2 != "=>" && substr($1, length($1) - length(l)) == "/" l {print $1}')
  owner=$(in_tree dpkg -S "$path" 2>/dev/null || in_tree dpkg -S "$(in_tree realpath "$path")" 2>/dev/null)
  owner=${owner%%:*}
  [ -n "$owner" ] && [[ $depends == *",$owner,"* || $depends == *"|$owner,"* || $depends == *",$owner|"* ]] ||
    undeclared+=" $lib(${owner:-no package})"
done < <(objdump -p "$tree/usr/bin/tavrin-cli" | awk '$1 == "NEEDED" {print $2}')
check "every library tavrin-cli links comes from a package it depends on" [ -z "$undeclared" ] ||
  echo "    not declared:$undeclared"

in_tree dpkg -r tavrin-cli >"$top/remove.log" 2>&1
check "dpkg -r removes the package" [ $? -eq 0 ] || show "$top/remove.log"
rm -f "$tree/tmp/$(basename "$deb")"
listing >"$top/after"
check "nothing of it is left in the tree" cmp -s "$top/before" "$top/after" ||
  diff "$top/before" "$top/after" | head -20 | sed 's/^/    /'

summary
