#!/usr/bin/env bash
# tavrin-cli process on a 10 MB text and back, against openssl enc
# -des-ede3 -a and its decryption on the same file (48 DES rounds per block
# plus Base64 in both), for an ASCII text and a Japanese one (UTF-8, sealed
# as Shift-JIS). Usage: bench/cli_vs_openssl.sh [path/to/tavrin-cli]
set -euo pipefail
cli=$(realpath "${1:-$(dirname "$0")/../build/native/cli/tavrin-cli}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 10 MB of varied text lines (few runs, so packing does not shrink it).
python3 - "$work" <<'PY'
import random, sys
random.seed(7)
def write(name, words):
    out, size = [], 0
    while size < 10_000_000:
        line = " ".join(random.choice(words) for _ in range(12)) + "\r\n"
        out.append(line)
        size += len(line.encode())
    data = "".join(out).encode()[:10_000_000].decode("utf-8", "ignore")
    open(f"{sys.argv[1]}/{name}.txt", "w", newline="", encoding="utf-8").write(data)
write("ascii", ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india",
                "juliet", "kilo", "lima", "mike", "november", "oscar", "papa", "quebec", "romeo"])
write("japanese", ["日本語", "テキスト", "暗号化", "クリップボード", "会議", "明日", "午後",
                   "資料", "確認", "送信", "東京", "大阪", "予定", "変更", "よろしく", "お願い"])
PY
printf 'bench-master\n' > "$work/key.txt"
key=0123456789abcdeffedcba98765432100123456789abcdef

best() {  # best of 3 wall-clock seconds of a shell command
  python3 - "$1" <<'PY'
import subprocess, sys, time
best = min((lambda s: (subprocess.run(["bash", "-c", sys.argv[1]], check=True), time.perf_counter() - s)[1])(time.perf_counter()) for _ in range(3))
print(f"{best:.3f}")
PY
}

cd "$work"
printf '%-44s %8s\n' "10 MB text, best of 3" "seconds"
for text in ascii japanese; do
  t_enc=$(best "'$cli' process --encoding UTF-8 --key-file key.txt < $text.txt > armour.txt")
  t_dec=$(best "'$cli' process --encoding UTF-8 --key-file key.txt < armour.txt > back.txt")
  cmp -s $text.txt back.txt || { echo "round trip failed"; exit 1; }
  o_enc=$(best "openssl enc -des-ede3 -K $key -a < $text.txt > o.txt 2>/dev/null")
  o_dec=$(best "openssl enc -d -des-ede3 -K $key -a < o.txt > o-back.txt 2>/dev/null")
  cmp -s $text.txt o-back.txt || { echo "openssl round trip failed"; exit 1; }
  printf '%-44s %8s\n' "$text: tavrin-cli process (encrypt)" "$t_enc" "$text: tavrin-cli process (decrypt)" "$t_dec" \
    "$text: openssl enc -des-ede3 -a" "$o_enc" "$text: openssl enc -d -des-ede3 -a" "$o_dec"
  python3 -c "print(f'$text speed-up: encrypt {$o_enc / $t_enc:.2f}x, decrypt {$o_dec / $t_dec:.2f}x')"
done
