// How opening an age file fails: the kinds the format's test kit tells
// apart, each with a message for a person. Portable.
#pragma once

#include <stdexcept>
#include <string>

namespace tavrin {

enum class TAgeFailure {
  Armour,     // the armour around the file is not strict armour
  Header,     // the header does not parse, or a stanza for us is malformed
  NoMatch,    // no stanza opens under the identities given
  HeaderMac,  // a stanza opened, but the header's MAC is wrong
  Payload,    // the payload does not decrypt whole to its final chunk
};

class TAgeError : public std::runtime_error {
 public:
  TAgeError(TAgeFailure kind, const std::string& message) : std::runtime_error(message), FKind(kind) {}
  TAgeFailure Kind() const { return FKind; }

 private:
  TAgeFailure FKind;
};

// No identity opened the file; Passphrase: it is sealed with one.
class TAgeNoMatchError : public TAgeError {
 public:
  TAgeNoMatchError(const std::string& message, bool passphrase)
      : TAgeError(TAgeFailure::NoMatch, message), Passphrase(passphrase) {}
  bool Passphrase;
};

// A passphrase's work factor above what this program opens (a Header
// failure to the test kit): refused before scrypt takes its memory.
class TAgeCeilingError : public TAgeError {
 public:
  explicit TAgeCeilingError(const std::string& message) : TAgeError(TAgeFailure::Header, message) {}
};

}  // namespace tavrin
