// Standard base64 (RFC 4648, section 4) as age writes it: canonical,
// unpadded in the header, whole groups for the armour's lines. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// The ways the groups are coded: one at a time, or eight to an AVX2 vector
// where the CPU has it. Both give the same letters and bytes.
enum class TBase64Path { Portable, Avx2 };
bool Base64PathSupported(TBase64Path path);

// The letters of `groups` runs of 3 bytes at in, 4 letters each, at out.
void PutBase64Groups(const uint8_t* in, size_t groups, char* out);
// The 3 bytes of each of `groups` runs of 4 letters at in, at out; false
// when a character is not a letter of the alphabet ('=' is not one).
bool GetBase64Groups(const char* in, size_t groups, uint8_t* out);
// The same on one path only (which the CPU must support).
void PutBase64Groups(const uint8_t* in, size_t groups, char* out, TBase64Path path);
bool GetBase64Groups(const char* in, size_t groups, uint8_t* out, TBase64Path path);

// Canonical base64 of n bytes, without padding.
std::string Base64Unpadded(const uint8_t* data, size_t n);
// The bytes of canonical unpadded base64, appended to out; false (out as
// it was) when text is anything else: a character outside the alphabet,
// padding, a length no byte count gives, or leftover bits that are not 0.
bool DecodeBase64Unpadded(std::string_view text, std::vector<uint8_t>& out);

}  // namespace tavrin
