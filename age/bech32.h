// Bech32 (BIP 173) as age uses it for its keys: no limit on the data
// part's length. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "system/secret.h"

namespace tavrin {

// The lowercase Bech32 string of n bytes under hrp (lowercase letters).
TSecretString Bech32Encode(std::string_view hrp, const uint8_t* data, size_t n);

// The hrp (in lowercase) and bytes of a Bech32 string, all in one case;
// false when text is not one: mixed case, a character outside the
// alphabet, a wrong checksum, or bits past the last byte.
bool Bech32Decode(std::string_view text, TSecretString& hrp, TSecretBytes& data);

}  // namespace tavrin
