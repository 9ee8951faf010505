#!/usr/bin/env bash
# fetch_kit.sh OUT: the age format's official test kit (npm's cctv-age
# 0.2.0) as files in OUT, once: the package's digest checked against the
# one pinned here, each vector written by export_kit.mjs.
set -euo pipefail
out=$1
version=0.2.0
integrity=sha512-1fiGAaWr+snqgu8+uCC7qPeApAuueOESET2npKe0FVLY+Huf+Kkia89Rybx/uoGNCml31SgAjiQIeFOY4K3New==
[ -f "$out/index.txt" ] && [ "$(cat "$out/version" 2>/dev/null)" = "$version" ] && exit 0
command -v npm >/dev/null && command -v node >/dev/null ||
  { echo "fetch_kit.sh: node and npm are needed for the age test kit (scripts/lib.sh: ensure_node)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "cctv-age@$version" >/dev/null)
tarball=$work/cctv-age-$version.tgz
got="sha512-$(sha512sum "$tarball" | cut -d' ' -f1 | xxd -r -p | base64 -w0)"
[ "$got" = "$integrity" ] || { echo "fetch_kit.sh: cctv-age $version has digest $got, not the pinned $integrity" >&2; exit 2; }
tar -xzf "$tarball" -C "$work"
rm -rf "$out.part"
node "$(dirname "${BASH_SOURCE[0]}")/export_kit.mjs" "$work/package/index.js" "$out.part"
echo "$version" > "$out.part/version"
rm -rf "$out"
mv "$out.part" "$out"
echo "age test kit: $(wc -l < "$out/index.txt") vectors in $out"
