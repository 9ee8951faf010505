#!/usr/bin/env bash
# tavrin-cli encrypt and decrypt of a 10 MB text (X25519, armoured) beside
# the age command on the same files, in one run, each best of 5 wall-clock
# times, with peak memory as GNU time reads it (%M); then the limit: the
# payload's ChaCha20-Poly1305 alone over 10 MB, on one thread and on the
# road's threads (age_bench). The targets: 3x age's speed both ways at no
# more than 1.5x its peak memory.
# Usage: bench/age_vs_age.sh [path/to/tavrin-cli]
set -euo pipefail
cli=$(realpath "${1:-$(dirname "$0")/../build/native/cli/tavrin-cli}")
age_bench=$(dirname "$cli")/../bench/age_bench
command -v age >/dev/null && command -v age-keygen >/dev/null || { echo "needs Debian's age (apt-get install age)"; exit 2; }
[ -x /usr/bin/time ] || { echo "needs GNU time (apt-get install time)"; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 10 MB of mail-like lines, Latin and Japanese, in UTF-8.
python3 - <<'PY'
import random
random.seed(11)
words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "日本語", "テキスト", "暗号化", "会議", "明日", "😀"]
out, size = [], 0
while size < 10_000_000:
    line = " ".join(random.choice(words) for _ in range(12)) + "\n"
    out.append(line)
    size += len(line.encode())
open("text.txt", "wb").write("".join(out).encode()[:10_000_000].decode("utf-8", "ignore").encode())
PY
age-keygen -o id.txt 2>/dev/null
recipient=$(age-keygen -y id.txt)

# Runs each command of a pair in turn, 5 times; prints for each the best
# seconds, less what starting any command through bash takes here (the
# best of "true" the same way), and the peak in MB (from GNU time, a run
# of its own).
pair() {
  python3 - "$@" <<'PY'
import subprocess, sys, tempfile, time
def best_of(cmd):
    start = time.perf_counter()
    subprocess.run(["bash", "-c", "exec " + cmd], check=True)
    return time.perf_counter() - start
floor = min(best_of("true") for _ in range(10))
best = [float("inf")] * len(sys.argv[1:])
for _ in range(5):
    for i, cmd in enumerate(sys.argv[1:]):
        best[i] = min(best[i], best_of(cmd) - floor)
for i, cmd in enumerate(sys.argv[1:]):
    with tempfile.NamedTemporaryFile("r") as out:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name, "bash", "-c", "exec " + cmd], check=True)
        peak = int(out.read().split()[-1]) / 1000
    print(f"{best[i]:.4f} {peak:.1f}")
PY
}

{ read -r t_enc m_enc; read -r a_enc m_aenc; } < <(pair \
  "'$cli' encrypt --encoding UTF-8 --recipient $recipient < text.txt > tavrin.age" \
  "age -a -r $recipient < text.txt > age.age")
{ read -r t_dec m_dec; read -r a_dec m_adec; } < <(pair \
  "'$cli' decrypt --encoding UTF-8 --identity id.txt < tavrin.age > tavrin-back.txt" \
  "age -d -i id.txt < age.age > age-back.txt")
cmp -s text.txt tavrin-back.txt && cmp -s text.txt age-back.txt || { echo "a round trip failed"; exit 1; }
# Each opens the other's.
age -d -i id.txt < tavrin.age | cmp -s - text.txt || { echo "age does not open tavrin-cli's armour"; exit 1; }
"$cli" decrypt --encoding UTF-8 --identity id.txt < age.age | cmp -s - text.txt ||
  { echo "tavrin-cli does not open age's armour"; exit 1; }

printf '%-44s %8s %9s\n' "10 MB text, X25519, armoured; best of 5" "seconds" "peak MB" \
  "tavrin-cli encrypt" "$t_enc" "$m_enc" "age -a -r" "$a_enc" "$m_aenc" \
  "tavrin-cli decrypt" "$t_dec" "$m_dec" "age -d -i" "$a_dec" "$m_adec"
if [ -x "$age_bench" ]; then
  "$age_bench" --benchmark_filter='^Limit' --benchmark_format=csv 2>/dev/null |
    awk -F, '/Limit/ { gsub(/"/, "", $1); sub(/\/real_time/, "", $1); printf "limit: %-44s %6.2f ms (%.0f MB/s)\n", $1, $3, $6 / 1e6 }'
fi
python3 - "$t_enc" "$a_enc" "$m_enc" "$m_aenc" "$t_dec" "$a_dec" "$m_dec" "$m_adec" <<'PY'
import sys
t_enc, a_enc, m_enc, m_aenc, t_dec, a_dec, m_dec, m_adec = map(float, sys.argv[1:])
for what, t, a, m, am in (("encrypt", t_enc, a_enc, m_enc, m_aenc), ("decrypt", t_dec, a_dec, m_dec, m_adec)):
    speed, memory = a / t, m / am
    verdict = "meets" if speed >= 3 and memory <= 1.5 else "misses"
    print(f"{what}: {speed:.1f}x age's speed at {memory:.2f}x its peak memory ({verdict} 3x at <= 1.5x)")
PY
