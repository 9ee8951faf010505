// Byte-level facts about the texts the program handles, in one place:
// ASCII letter case (names of encodings, settings keys, mnemonics) and the
// lead bytes of Shift-JIS (code page 932) characters.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string AsciiUpper(std::string text) {
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

// The first byte of a two-byte Shift-JIS character.
constexpr bool IsShiftJisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Of 64 bytes of Shift-JIS whose first begins a character, given which are
// in the lead bytes' range (bit i for byte i), those that are lead bytes:
// in a run of them every other one is a trail, and a run begins a
// character but where a trail runs on into it.
constexpr uint64_t ShiftJisLeadsAtStart(uint64_t range) {
  constexpr uint64_t kEven = 0x5555555555555555u;
  // A run's first byte begins a character (the byte before it ends one);
  // adding its bit carries through the run, which clears it.
  const uint64_t runStarts = range & ~(range << 1);
  const uint64_t evenRuns = range & ~(range + (runStarts & kEven));
  const uint64_t oddRuns = range & ~evenRuns;
  return (evenRuns & kEven) | (oddRuns & ~kEven);
}

}  // namespace tavrin
