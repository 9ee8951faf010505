// The Windows account's protection of a secret for the current user
// (CryptProtectData), behind a seam so that what uses it runs anywhere.
#pragma once

#include <cstdint>
#include <vector>

#include "system/secret.h"

namespace tavrin {

class TAccountProtection {
 public:
  virtual ~TAccountProtection() = default;
  // Throws std::runtime_error naming the system's reason.
  virtual std::vector<uint8_t> Protect(const TSecretBytes& secret, const std::vector<uint8_t>& entropy) = 0;
  // False when the blob does not open for this user with this entropy.
  virtual bool Unprotect(const std::vector<uint8_t>& blob, const std::vector<uint8_t>& entropy,
                         TSecretBytes& secret) = 0;
};

// The system's: CryptProtectData on Windows (never a prompt); nullptr
// elsewhere.
TAccountProtection* SystemAccountProtection();

}  // namespace tavrin
