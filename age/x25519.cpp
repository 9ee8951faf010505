// X25519 stanzas: an ephemeral share, HKDF over the shared secret, and the
// file key sealed under the result with ChaCha20-Poly1305.
#include "age/x25519.h"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

#include "age/base64.h"
#include "age/bech32.h"
#include "age/failure.h"
#include "age/hkdf.h"
#include "age/sodium.h"

namespace tavrin {
namespace {

// Seals a 16-byte file key to an X25519 public key and gets it back with the matching secret. Wrap
// multiplies a fresh ephemeral secret by the recipient's key, Unwrap multiplies its own secret by
// the stanza's share, and both reach the same shared secret, from which WrapKey derives the
// sealing key. Parse and Encode carry keys from and to Bech32 text. EnsureSodium has to run before
// random bytes are drawn or a public key is computed.
constexpr std::string_view kRecipientHrp = "age";
constexpr std::string_view kIdentityHrp = "age-secret-key-";
constexpr std::string_view kInfo = "age-encryption.org/v1/X25519";
// The 16-byte file key and its 16-byte tag, 32 bytes in all.
constexpr size_t kWrappedKey = 16 + crypto_aead_chacha20poly1305_ietf_ABYTES;

// The key that wraps the file key: HKDF over the shared secret, salted
// with the share and the recipient.
void WrapKey(const uint8_t shared[32], const uint8_t share[32], const uint8_t recipient[32], uint8_t key[32]) {
  uint8_t salt[64];
  // Share first, then recipient: Wrap and Unwrap must fill the salt alike, or their keys differ
  // and the tag check fails.
  std::memcpy(salt, share, 32);
  std::memcpy(salt + 32, recipient, 32);
  HkdfSha256(shared, 32, salt, sizeof salt, kInfo, key);
}

}  // namespace

TAgeX25519Recipient::TAgeX25519Recipient(const uint8_t publicKey[32]) { std::memcpy(FPublic, publicKey, 32); }

std::optional<TAgeX25519Recipient> TAgeX25519Recipient::Parse(std::string_view text) {
  TSecretString hrp;
  TSecretBytes data;
  // The size is tested before the constructor runs, since that copies 32 bytes from a bare
  // pointer.
  if (!Bech32Decode(text, hrp, data) || hrp.View() != kRecipientHrp || data.size() != 32) return std::nullopt;
  return TAgeX25519Recipient(data.data());
}

std::string TAgeX25519Recipient::Encode() const {
  return std::string(Bech32Encode(kRecipientHrp, FPublic, 32).View());
}

TAgeStanza TAgeX25519Recipient::Wrap(const TAgeFileKey& fileKey) const {
  EnsureSodium();
  TSecretArray<32> ephemeral, shared, key;
  uint8_t share[32];
  randombytes_buf(ephemeral.data(), 32);
  crypto_scalarmult_curve25519_base(share, ephemeral.data());
  // Non-zero means an all-zero product, as a low-order public key gives; a key derived from it
  // would depend on public values alone.
  if (crypto_scalarmult_curve25519(shared.data(), ephemeral.data(), FPublic) != 0)
    throw std::invalid_argument("the recipient " + Encode() + " is not a usable X25519 key");
  WrapKey(shared.data(), share, FPublic, key.data());
  TAgeStanza stanza;
  stanza.Args = {"X25519", Base64Unpadded(share, 32)};
  stanza.Body.resize(kWrappedKey);
  // A constant nonce needs a key that seals one message; the new ephemeral secret of each call
  // provides that.
  static const uint8_t kZeroNonce[12] = {};
  crypto_aead_chacha20poly1305_ietf_encrypt(stanza.Body.data(), nullptr, fileKey.data(), fileKey.Size(), nullptr, 0,
                                            nullptr, kZeroNonce, key.data());
  return stanza;
}

TAgeX25519Identity::TAgeX25519Identity(const uint8_t secret[32]) {
  std::memcpy(FSecret.data(), secret, 32);
  crypto_scalarmult_curve25519_base(FPublic, FSecret.data());
}

TAgeX25519Identity TAgeX25519Identity::Generate() {
  EnsureSodium();
  TSecretArray<32> secret;
  randombytes_buf(secret.data(), 32);
  return TAgeX25519Identity(secret.data());
}

std::optional<TAgeX25519Identity> TAgeX25519Identity::Parse(std::string_view text) {
  EnsureSodium();
  TSecretString hrp;
  TSecretBytes data;
  if (!Bech32Decode(text, hrp, data) || hrp.View() != kIdentityHrp || data.size() != 32) return std::nullopt;
  return TAgeX25519Identity(data.data());
}

TSecretString TAgeX25519Identity::Encode() const {
  TSecretString text = Bech32Encode(kIdentityHrp, FSecret.data(), 32);
  // The whole text changes case, as Bech32 allows no mixture: age-secret-key-1 becomes
  // AGE-SECRET-KEY-1.
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool TAgeX25519Identity::Unwrap(const std::vector<TAgeStanza>& stanzas, TAgeFileKey& fileKey) const {
  static const uint8_t kZeroNonce[12] = {};
  for (const TAgeStanza& s : stanzas) {
    // Stanzas of other types are skipped, but a malformed X25519 one throws, even if a later
    // stanza would have opened.
    if (s.Args.empty() || s.Args[0] != "X25519") continue;
    if (s.Args.size() != 2)
      throw TAgeError(TAgeFailure::Header, "age header: an X25519 stanza with " + std::to_string(s.Args.size() - 1) +
                                               " arguments, where it has one");
    std::vector<uint8_t> share;
    if (!DecodeBase64Unpadded(s.Args[1], share) || share.size() != 32)
      throw TAgeError(TAgeFailure::Header, "age header: an X25519 stanza whose share is not 32 bytes of canonical base64");
    // Checked before any decryption: a longer body must not be tried.
    if (s.Body.size() != kWrappedKey)
      throw TAgeError(TAgeFailure::Header, "age header: an X25519 stanza whose body is not a wrapped 16-byte file key");
    TSecretArray<32> shared, key;
    if (crypto_scalarmult_curve25519(shared.data(), FSecret.data(), share.data()) != 0 ||
        sodium_is_zero(shared.data(), 32))
      throw TAgeError(TAgeFailure::Header, "age header: an X25519 share that gives the all-zero secret (a low-order point)");
    WrapKey(shared.data(), share.data(), FPublic, key.data());
    // A failed tag can just mean a stanza for another key, so the loop goes on; use fileKey only
    // after true is returned.
    if (crypto_aead_chacha20poly1305_ietf_decrypt(fileKey.data(), nullptr, nullptr, s.Body.data(), s.Body.size(),
                                                  nullptr, 0, kZeroNonce, key.data()) == 0)
      return true;
  }
  return false;
}

}  // namespace tavrin
