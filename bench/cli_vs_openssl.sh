#!/usr/bin/env bash
# tavrin-cli process on a 10 MB text and back, against openssl enc
# -des-ede3 -a and its decryption on the same file (48 DES rounds per block
# plus Base64 in both), for an ASCII text and a Japanese one (UTF-8, sealed
# as Shift-JIS). Usage: bench/cli_vs_openssl.sh [path/to/tavrin-cli]
set -euo pipefail
cli=$(realpath "${1:-$(dirname "$0")/../build/native/cli/tavrin-cli}")
crypt_bench=$(dirname "$cli")/../bench/crypt_bench
transform_bench=$(dirname "$cli")/../bench/transform_bench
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

best() {  # best of 3 wall-clock seconds of a command (run with exec), and its peak memory in MB
  python3 - "$1" <<'PY2'
import os, subprocess, sys, tempfile, time
times, peak = [], 0
for _ in range(3):
    start = time.perf_counter()
    child = subprocess.Popen(["bash", "-c", "exec " + sys.argv[1]])
    _, status, usage = os.wait4(child.pid, 0)
    times.append(time.perf_counter() - start)
    if status != 0:
        sys.exit(f"failed: {sys.argv[1]}")
    peak = max(peak, usage.ru_maxrss)
# A child forked from Python starts with Python's own pages counted in its
# peak (some 14 MB); one more run, from GNU time, shows the command's own.
if os.path.exists("/usr/bin/time"):
    with tempfile.NamedTemporaryFile("r") as out:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name, "bash", "-c", "exec " + sys.argv[1]], check=True)
        peak = int(out.read().split()[-1])
else:
    print("(no /usr/bin/time, Debian's package time: the peak below includes Python's own)", file=sys.stderr)
print(f"{min(times):.3f} {peak / 1000:.1f}")
PY2
}

cd "$work"
# The road's limit on this machine: the bytes moved with nothing done to
# them (the text read, the armour's bytes written), and the cipher alone
# on the text's blocks (its 48 rounds a block, from crypt_bench's Run).
cipher_mbs=""
if [ -x "$crypt_bench" ]; then
  cipher_mbs=$("$crypt_bench" --benchmark_filter='^BM_Run$' --benchmark_color=false 2>/dev/null |
    awk '/^Run / { print $2 }')
fi
# The same cipher shared among the road's threads (10 MB each way).
threads_mbs="" threads_label=""
if [ -x "$transform_bench" ]; then
  read -r threads_mbs threads_label < <("$transform_bench" --benchmark_filter='LimitCipherThreads' \
    --benchmark_color=false --benchmark_format=csv 2>/dev/null |
    awk -F, '/LimitCipherThreads/ { gsub(/"/, "", $8); print 2 * $6 / 1e6, $8 }') || true
fi
printf '%-40s %8s %10s\n' "10 MB text, best of 3" "seconds" "peak MB"
for text in ascii japanese; do
  read -r t_enc m_enc < <(best "'$cli' process --encoding UTF-8 --key-file key.txt < $text.txt > armour.txt")
  read -r t_dec m_dec < <(best "'$cli' process --encoding UTF-8 --key-file key.txt < armour.txt > back.txt")
  cmp -s $text.txt back.txt || { echo "round trip failed"; exit 1; }
  read -r o_enc m_oenc < <(best "openssl enc -des-ede3 -K $key -a < $text.txt > o.txt 2>/dev/null")
  read -r o_dec m_odec < <(best "openssl enc -d -des-ede3 -K $key -a < o.txt > o-back.txt 2>/dev/null")
  cmp -s $text.txt o-back.txt || { echo "openssl round trip failed"; exit 1; }
  printf '%-40s %8s %10s\n' "$text: tavrin-cli process (encrypt)" "$t_enc" "$m_enc" \
    "$text: tavrin-cli process (decrypt)" "$t_dec" "$m_dec" \
    "$text: openssl enc -des-ede3 -a" "$o_enc" "$m_oenc" "$text: openssl enc -d -des-ede3 -a" "$o_dec" "$m_odec"
  cp armour.txt limit-out.txt
  read -r t_copy _ < <(best "cat $text.txt > /dev/null; cat armour.txt > limit-out.txt")
  python3 -c "
import os
plain, armour = os.path.getsize('$text.txt'), os.path.getsize('armour.txt')
cipher = '$cipher_mbs'
if cipher:
    limit = $t_copy + plain / (float(cipher) * 1e6)
    print(f'$text road limit: {$t_copy:.3f} s moving the bytes + {plain / (float(cipher) * 1e6):.3f} s of cipher '
          f'({cipher} MB/s) = {limit:.3f} s; tavrin-cli takes {$t_enc / limit:.1f}x it encrypting, {$t_dec / limit:.1f}x decrypting')
threads = '$threads_mbs'
if threads:
    limit = $t_copy + plain / (float(threads) * 1e6)
    print(f'$text road limit with the cipher on $threads_label ({float(threads):.0f} MB/s): {limit:.3f} s; '
          f'tavrin-cli takes {$t_enc / limit:.1f}x it encrypting, {$t_dec / limit:.1f}x decrypting')
print(f'$text speed-up: encrypt {$o_enc / $t_enc:.2f}x, decrypt {$o_dec / $t_dec:.2f}x; '
      f'peak memory / input: encrypt {$m_enc * 1e6 / plain:.1f}x, decrypt {$m_dec * 1e6 / armour:.1f}x')"
done
