// What seals a file key into a stanza, and what opens one: the roles every
// recipient type plays. Portable.
#pragma once

#include <vector>

#include "age/header.h"

namespace tavrin {

class TAgeRecipient {
 public:
  virtual ~TAgeRecipient() = default;
  // A new stanza wrapping the file key for this recipient.
  virtual TAgeStanza Wrap(const TAgeFileKey& fileKey) const = 0;
  // Whether its stanza must stand alone in a header (a passphrase's does).
  virtual bool Alone() const { return false; }
};

class TAgeIdentity {
 public:
  virtual ~TAgeIdentity() = default;
  // The file key from the first of the stanzas of this identity's type that
  // opens under it; false when none does. Throws TAgeError (Header) for a
  // stanza of its type that breaks the type's rules.
  virtual bool Unwrap(const std::vector<TAgeStanza>& stanzas, TAgeFileKey& fileKey) const = 0;
};

}  // namespace tavrin
