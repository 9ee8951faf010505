// scrypt stanzas: a salt, a work factor, and the file key sealed under the
// key scrypt makes of the passphrase.
#include "age/scrypt.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "age/base64.h"
#include "age/failure.h"
#include "age/sodium.h"

namespace tavrin {
namespace {

// Wraps a file key under a passphrase in one stanza, and unwraps it again. Both directions derive
// the key in WrapKey from the same label, salt and work factor, so the stanza carries the salt and
// factor as its arguments. Unwrap checks a stanza's whole form and its work factor before it runs
// scrypt, whose memory doubles with each step of the factor. A stanza that breaks the rules
// throws, while one that does not open under the passphrase is passed over and leads to false.
constexpr char kLabel[] = "age-encryption.org/v1/scrypt";
// Leaves out the terminating zero byte, which is not part of scrypt's salt.
constexpr size_t kLabelSize = sizeof kLabel - 1;
constexpr size_t kSalt = 16;
// The 16-byte file key and its 16-byte tag: 32 bytes.
constexpr size_t kWrappedKey = 16 + crypto_aead_chacha20poly1305_ietf_ABYTES;
// A fixed nonce will do because Wrap draws a new random salt each time, so each derived key seals
// one message.
const uint8_t kZeroNonce[12] = {};

// scrypt(N = 2^workFactor, r = 8, p = 1) of the passphrase under the
// label and salt; false when its memory cannot be had.
bool WrapKey(const TSecretString& passphrase, const uint8_t salt[kSalt], int workFactor, uint8_t key[32]) {
  // scrypt's salt is the label followed by the stanza's salt: 28 + 16 = 44 bytes.
  uint8_t s[kLabelSize + kSalt];
  std::memcpy(s, kLabel, kLabelSize);
  std::memcpy(s + kLabelSize, salt, kSalt);
  return crypto_pwhash_scryptsalsa208sha256_ll(reinterpret_cast<const uint8_t*>(passphrase.data()), passphrase.size(), s,
                                               sizeof s, uint64_t(1) << workFactor, 8, 1, key, 32) == 0;
}

[[noreturn]] void Refuse(const std::string& what) {
  throw TAgeError(TAgeFailure::Header, "age header: an scrypt stanza " + what);
}

// The work factor's decimal: digits only, no leading zero.
int WorkFactorOf(const std::string& text) {
  // At most two characters keeps the value within 99, and the first-digit test refuses "0" and
  // "018".
  if (text.empty() || text.size() > 2 || text[0] < '1' || text[0] > '9')
    Refuse("whose work factor \"" + text + "\" is not a number from 1 to 99 without leading zeros");
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') Refuse("whose work factor \"" + text + "\" is not a decimal number");
    value = value * 10 + (c - '0');
  }
  return value;
}

// What scrypt at a work factor takes: 128 * r * N bytes, r = 8.
std::string MemoryOf(int workFactor) {
  // 128 * 8 is 2^10, so the exponent is the factor plus 10. Factor 18 gives 28: unit 2 (MiB) and
  // 2^8 left over, "256 MiB".
  const int log2 = workFactor + 10;
  static const char* const kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  const int unit = std::min(log2 / 10, 4);
  // TiB is the largest unit, so from factor 93 (2^103 bytes) the count would no longer fit the
  // shift and the power is printed.
  if (log2 - unit * 10 >= 63) return "2^" + std::to_string(log2) + " bytes";
  return std::to_string(uint64_t(1) << (log2 - unit * 10)) + " " + kUnits[unit];
}

}  // namespace

TAgeScryptRecipient::TAgeScryptRecipient(TSecretString passphrase, int workFactor)
    : FPassphrase(std::move(passphrase)), FWorkFactor(workFactor) {}

TAgeStanza TAgeScryptRecipient::Wrap(const TAgeFileKey& fileKey) const {
  // libsodium must be ready before its random bytes are drawn.
  EnsureSodium();
  uint8_t salt[kSalt];
  randombytes_buf(salt, kSalt);
  TSecretArray<32> key;
  if (!WrapKey(FPassphrase, salt, FWorkFactor, key.data()))
    throw std::runtime_error("scrypt at work factor " + std::to_string(FWorkFactor) + " could not have its " +
                             MemoryOf(FWorkFactor) + " of memory");
  TAgeStanza stanza;
  // Unwrap reads these by position: type, salt, work factor.
  stanza.Args = {"scrypt", Base64Unpadded(salt, kSalt), std::to_string(FWorkFactor)};
  // Sized first, since the encryption writes key and tag straight into it.
  stanza.Body.resize(kWrappedKey);
  crypto_aead_chacha20poly1305_ietf_encrypt(stanza.Body.data(), nullptr, fileKey.data(), fileKey.Size(), nullptr, 0,
                                            nullptr, kZeroNonce, key.data());
  return stanza;
}

TAgeScryptIdentity::TAgeScryptIdentity(TSecretString passphrase, int ceiling)
    : FPassphrase(std::move(passphrase)), FCeiling(ceiling) {}

bool TAgeScryptIdentity::Unwrap(const std::vector<TAgeStanza>& stanzas, TAgeFileKey& fileKey) const {
  for (const TAgeStanza& s : stanzas) {
    // Stanzas of other types are not errors here; they belong to other identities.
    if (s.Args.empty() || s.Args[0] != "scrypt") continue;
    if (s.Args.size() != 3) Refuse("with " + std::to_string(s.Args.size() - 1) + " arguments, where it has two");
    std::vector<uint8_t> salt;
    // WrapKey copies exactly 16 bytes from the salt, so its length must be settled here.
    if (!DecodeBase64Unpadded(s.Args[1], salt) || salt.size() != kSalt)
      Refuse("whose salt is not 16 bytes of canonical base64");
    const int workFactor = WorkFactorOf(s.Args[2]);
    // Decryption writes the body less its tag into fileKey, which has room for just 16 bytes.
    if (s.Body.size() != kWrappedKey) Refuse("whose body is not a wrapped 16-byte file key");
    // Refused before scrypt takes its 2^(factor + 10) bytes.
    if (workFactor > FCeiling)
      throw TAgeCeilingError("age header: an scrypt stanza with work factor " + std::to_string(workFactor) +
                             ", above this program's ceiling of " + std::to_string(FCeiling) + " (it would take " +
                             MemoryOf(workFactor) + " of memory)");
    TSecretArray<32> key;
    if (!WrapKey(FPassphrase, salt.data(), workFactor, key.data()))
      throw TAgeError(TAgeFailure::Header, "age header: scrypt at work factor " + std::to_string(workFactor) +
                                               " could not have its " + MemoryOf(workFactor) + " of memory");
    // Zero means the tag matched. Otherwise the passphrase is wrong or the stanza was altered, and
    // the loop goes on.
    if (crypto_aead_chacha20poly1305_ietf_decrypt(fileKey.data(), nullptr, nullptr, s.Body.data(), s.Body.size(),
                                                  nullptr, 0, kZeroNonce, key.data()) == 0)
      return true;
  }
  return false;
}

}  // namespace tavrin
