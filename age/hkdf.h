// HKDF-SHA-256 (RFC 5869) for the one 32-byte block age derives each key
// as, on libsodium's HMAC-SHA-256 (its 1.0.18 has no HKDF). Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrin {

void HkdfSha256(const uint8_t* ikm, size_t ikmSize, const uint8_t* salt, size_t saltSize,
                std::string_view info, uint8_t out[32]);

}  // namespace tavrin
