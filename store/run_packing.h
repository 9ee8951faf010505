// The run-length packing a text gets before it is sealed: runs of five and
// more bytes become a token, a 0xFF byte is escaped. Portable.
#pragma once

#include <cstddef>
#include <string>

namespace tavrin {

std::string PackRuns(const std::string& text);
// Packs n bytes at text into out, which has room for PackedBound of them;
// gives the packed length.
size_t PackRunsTo(const char* text, size_t n, char* out);
size_t PackedBound(const char* text, size_t n);
// Stops at a zero byte where a token begins, and at the end of packed.
std::string UnpackRuns(const std::string& packed);
std::string UnpackRuns(const char* packed, size_t n);

}  // namespace tavrin
