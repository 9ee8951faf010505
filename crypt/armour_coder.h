// Armour letters written a piece at a time: the alphabet and the count of
// blocks carried from one piece to the next. Portable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin {

// The 12 letters of one 8-byte block, written at out.
void PutArmourLetters(const uint8_t* block, const char* alphabet, char* out);
// The alphabet's order after the first block, driven by its bytes 4 to 7
// (data points at byte 4).
void ShuffleArmourAlphabet(char alphabet[65], const uint8_t* data);

// Writes the armour of consecutive blocks as they come; the same letters and
// line ends as the whole buffer's coding.
class TArmourEncoder {
 public:
  TArmourEncoder();
  // Most characters Put writes for `blocks` blocks.
  static size_t PieceLength(size_t blocks) { return blocks * 12 + (blocks / 6 + 1) * 2; }
  // Writes the letters of `blocks` 8-byte blocks at out; gives the count.
  size_t Put(const uint8_t* data, size_t blocks, char* out);

 private:
  char FAlphabet[65];
  uint64_t FBlocks = 0;  // written so far: where the lines end
};

}  // namespace tavrin
