// Byte-level facts about the texts the program handles, in one place:
// ASCII letter case (names of encodings, settings keys, mnemonics) and the
// lead bytes of Shift-JIS (code page 932) characters.
#pragma once

#include <string>

namespace tavrin {

inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string AsciiUpper(std::string text) {
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

// The first byte of a two-byte Shift-JIS character.
constexpr bool IsShiftJisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace tavrin
