# What the tests against age's peers share: source it after check.sh, with
# $passphrase set before age_passphrase runs. Debian's age and age-keygen
# (passphrases only through a pseudo-terminal, driven by expect) and npm's
# age-encryption under node (installed into the folder given).
peer_support_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The scripts install the peers (scripts/lib.sh); a machine without them
# (the emulated 32-bit one) skips the test.
require_peers() {
  local tool
  for tool in age age-keygen expect node npm; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
  done
}
# npm's age-encryption into the folder named, unless it is there.
install_node_peer() {  # install_node_peer DIR
  peer_dir=$(realpath -m "$1")
  if [ ! -f "$peer_dir/node_modules/age-encryption/package.json" ]; then
    mkdir -p "$peer_dir"
    (cd "$peer_dir" && npm install --silent --no-save --no-audit --no-fund age-encryption@0.3.1 >/dev/null) ||
      { echo "FAILED: npm could not install age-encryption 0.3.1"; exit 1; }
  fi
}
node_peer() { node "$peer_support_dir/node_peer.mjs" "$peer_dir" "$@"; }
# age asks for a passphrase at its terminal only: expect types it.
age_passphrase() {  # age_passphrase ARGS...: runs age with the passphrase typed (twice when encrypting)
  expect -c "
    set timeout 120
    log_user 0
    spawn age $*
    expect {
      -re {passphrase} { send -- \"$passphrase\r\"; exp_continue }
      -re {Confirm} { send -- \"$passphrase\r\"; exp_continue }
      eof
    }
    catch wait result
    exit [lindex \$result 3]" >/dev/null
}
# Words of every width (Japanese, emoji, Latin) to a file of about the
# bytes given, in lines, the same for the same seed.
mixed_text() {  # mixed_text FILE BYTES SEED
  python3 -c "
import random, sys
random.seed(int(sys.argv[3]))
words = ['alpha', '日本語', 'テキスト', '😀', '🔑', 'delta', '暗号']
out, n = [], 0
while n < int(sys.argv[2]):
    w = random.choice(words) + (' ' if random.random() < 0.9 else '\\n')
    out.append(w); n += len(w.encode())
open(sys.argv[1], 'w', encoding='utf-8').write(''.join(out))" "$@"
}
