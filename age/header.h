// The age header: the version line, the recipient stanzas that each wrap
// the file key, and the MAC over them. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "system/secret.h"

namespace tavrin {

using TAgeFileKey = TSecretArray<16>;

struct TAgeStanza {
  std::vector<std::string> Args;  // the stanza's type first
  std::vector<uint8_t> Body;
};

struct TAgeHeader {
  std::vector<TAgeStanza> Stanzas;
  uint8_t Mac[32] = {};
  size_t MacEnd = 0;  // the MAC covers the bytes up to here: "---" included
  size_t Size = 0;    // the header's bytes, its last line feed included
};

// The header at the start of n bytes at data, checked against the format
// and against the named limits as it is read; throws TAgeError (Header).
TAgeHeader ParseAgeHeader(const uint8_t* data, size_t n);

// The header's text for stanzas, its MAC made under the file key.
std::string WriteAgeHeader(const std::vector<TAgeStanza>& stanzas, const TAgeFileKey& fileKey);

// Whether the header's MAC is the one the file key gives for its bytes
// (data: the header's first byte).
bool AgeHeaderMacMatches(const uint8_t* data, const TAgeHeader& header, const TAgeFileKey& fileKey);

}  // namespace tavrin
