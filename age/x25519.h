// age's X25519 recipient type: "age1…" recipients, "AGE-SECRET-KEY-1…"
// identities, and the stanza that wraps a file key to one. Portable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "age/recipient.h"
#include "system/secret.h"

namespace tavrin {

class TAgeX25519Recipient final : public TAgeRecipient {
 public:
  explicit TAgeX25519Recipient(const uint8_t publicKey[32]);
  // "age1…" in either case; nullopt when text is not one.
  static std::optional<TAgeX25519Recipient> Parse(std::string_view text);
  std::string Encode() const;
  const uint8_t* PublicKey() const { return FPublic; }

  // Throws std::invalid_argument for a key that gives no shared secret.
  TAgeStanza Wrap(const TAgeFileKey& fileKey) const override;

 private:
  uint8_t FPublic[32];
};

class TAgeX25519Identity final : public TAgeIdentity {
 public:
  // A new identity from the system's random source.
  static TAgeX25519Identity Generate();
  // "AGE-SECRET-KEY-1…" in either case; nullopt when text is not one.
  static std::optional<TAgeX25519Identity> Parse(std::string_view text);
  TSecretString Encode() const;
  TAgeX25519Recipient Recipient() const { return TAgeX25519Recipient(FPublic); }

  bool Unwrap(const std::vector<TAgeStanza>& stanzas, TAgeFileKey& fileKey) const override;

 private:
  explicit TAgeX25519Identity(const uint8_t secret[32]);

  TSecretArray<32> FSecret;
  uint8_t FPublic[32];
};

}  // namespace tavrin
