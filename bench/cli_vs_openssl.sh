#!/usr/bin/env bash
# tavrin-cli process on a 10 MB text and back, against openssl enc
# -des-ede3 -a and its decryption on the same file (48 DES rounds per block
# plus Base64 in both). Usage: bench/cli_vs_openssl.sh [path/to/tavrin-cli]
set -euo pipefail
cli=$(realpath "${1:-$(dirname "$0")/../build/native/cli/tavrin-cli}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 10 MB of varied text lines (few runs, so packing does not shrink it).
python3 - "$work/plain.txt" <<'PY'
import random, sys
random.seed(7)
words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india",
         "juliet", "kilo", "lima", "mike", "november", "oscar", "papa", "quebec", "romeo"]
out, size = [], 0
while size < 10_000_000:
    line = " ".join(random.choice(words) for _ in range(12)) + "\r\n"
    out.append(line)
    size += len(line)
open(sys.argv[1], "w", newline="").write("".join(out)[:10_000_000])
PY
printf 'bench-master\n' > "$work/key.txt"
key=0123456789abcdeffedcba98765432100123456789abcdef

best() {  # best of 3 wall-clock seconds of a shell command
  local b=999 s e t
  for _ in 1 2 3; do
    s=$(date +%s.%N); bash -c "$1"; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc)
    if (( $(echo "$t < $b" | bc) )); then b=$t; fi
  done
  echo "$b"
}

cd "$work"
t_enc=$(best "'$cli' process --key-file key.txt < plain.txt > armour.txt")
t_dec=$(best "'$cli' process --key-file key.txt < armour.txt > back.txt")
cmp -s plain.txt back.txt || { echo "round trip failed"; exit 1; }
o_enc=$(best "openssl enc -des-ede3 -K $key -a < plain.txt > o.txt 2>/dev/null")
o_dec=$(best "openssl enc -d -des-ede3 -K $key -a < o.txt > o-back.txt 2>/dev/null")
cmp -s plain.txt o-back.txt || { echo "openssl round trip failed"; exit 1; }
printf '%-34s %8s s\n' "tavrin-cli process (encrypt)" "$t_enc" "tavrin-cli process (decrypt)" "$t_dec" \
  "openssl enc -des-ede3 -a" "$o_enc" "openssl enc -d -des-ede3 -a" "$o_dec"
printf 'speed-up: encrypt %.2fx, decrypt %.2fx\n' "$(echo "$o_enc / $t_enc" | bc -l)" \
  "$(echo "$o_dec / $t_dec" | bc -l)"
