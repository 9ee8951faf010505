// The user's keyring (the Secret Service on Linux, through libsecret):
// secrets found by an id of ours, behind a seam so that what uses it runs
// anywhere.
#pragma once

#include <optional>
#include <string>

#include "system/secret.h"

namespace tavrin {

class TKeyring {
 public:
  virtual ~TKeyring() = default;
  // Throws std::runtime_error naming the service's reason.
  virtual void Store(const std::string& id, const TSecretBytes& secret, const std::string& label) = 0;
  // Nothing: no such secret, or the keyring is locked or gone.
  virtual std::optional<TSecretBytes> Lookup(const std::string& id) = 0;
  virtual void Remove(const std::string& id) = 0;
};

// The system's: the Secret Service where this build has libsecret and a
// service answers on the session bus; nullptr elsewhere.
TKeyring* SystemKeyring();

}  // namespace tavrin
