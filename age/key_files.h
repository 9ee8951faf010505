// The files that carry age keys: identity files as age's key generator
// writes them ("# created:", "# public key:", the identity line; comment
// lines, several identities) and recipients files (one a line, '#'
// comments). Portable.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "age/x25519.h"
#include "system/secret.h"

namespace tavrin {

// A line of a key file that is not what it should be; the message names
// the line and never repeats a secret.
class TAgeKeyFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The identities of an identity file's text, in order. Throws
// TAgeKeyFileError for a file over the size limit, a line that is no
// identity of ours, or a file without one.
std::vector<TAgeX25519Identity> ParseAgeIdentities(std::string_view text);

// The recipients of a recipients file's text, in order; the same errors.
std::vector<TAgeX25519Recipient> ParseAgeRecipients(std::string_view text);

// The identity file age's key generator writes for identity, made at
// `created` (RFC 3339, as "2024-05-01T12:00:00+09:00").
TSecretString AgeIdentityFile(const TAgeX25519Identity& identity, std::string_view created);

}  // namespace tavrin
