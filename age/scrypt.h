// age's scrypt recipient type: a file key wrapped under a passphrase, in
// a stanza that stands alone in its header. Portable.
#pragma once

#include "age/limits.h"
#include "age/recipient.h"
#include "system/secret.h"

namespace tavrin {

class TAgeScryptRecipient final : public TAgeRecipient {
 public:
  // passphrase: UTF-8.
  explicit TAgeScryptRecipient(TSecretString passphrase, int workFactor = kAgeSealWorkFactor);
  // Throws std::runtime_error when scrypt's memory cannot be had.
  TAgeStanza Wrap(const TAgeFileKey& fileKey) const override;
  bool Alone() const override { return true; }

 private:
  TSecretString FPassphrase;
  int FWorkFactor;
};

class TAgeScryptIdentity final : public TAgeIdentity {
 public:
  // ceiling: the highest work factor tried; one above it is refused
  // before any memory is taken.
  explicit TAgeScryptIdentity(TSecretString passphrase, int ceiling = kAgeMaxWorkFactor);
  bool Unwrap(const std::vector<TAgeStanza>& stanzas, TAgeFileKey& fileKey) const override;

 private:
  TSecretString FPassphrase;
  int FCeiling;
};

}  // namespace tavrin
