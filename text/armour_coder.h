// Armour letters written a piece at a time: the alphabet and the count of
// blocks carried from one piece to the next. Portable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypt/armour_letters.h"
#include "text/text_paths.h"

namespace tavrin {

// Writes the armour of consecutive blocks as they come; the same letters and
// line ends as the whole buffer's coding.
class TArmourEncoder {
 public:
  TArmourEncoder();
  // Most characters Put writes for `blocks` blocks.
  static size_t PieceLength(size_t blocks) { return blocks * 12 + (blocks / 6 + 1) * 2; }
  // Writes the letters of `blocks` 8-byte blocks at out; gives the count.
  size_t Put(const uint8_t* data, size_t blocks, char* out) { return Put(data, blocks, out, BestTextPath()); }
  // The same on one path only (which the CPU must support).
  size_t Put(const uint8_t* data, size_t blocks, char* out, TTextPath path);
  // Passes over `blocks` blocks whose letters a copy of this encoder
  // writes; the first block must have been written (the alphabet is fixed).
  void Skip(size_t blocks) { FBlocks += blocks; }
  uint64_t Blocks() const { return FBlocks; }

 private:
  char FAlphabet[65];
  uint64_t FBlocks = 0;  // written so far: where the lines end
};

// Reads armour letters as they come, skipping every byte that is not one;
// the same bytes as the whole buffer's decoding.
class TArmourDecoder {
 public:
  TArmourDecoder();
  // Most bytes Put writes for n characters.
  static size_t PieceBytes(size_t n) { return n / 3 * 2 + 2; }
  // Writes the bytes of the letters among text's n characters at out;
  // gives the count.
  size_t Put(const char* text, size_t n, uint8_t* out) { return Put(text, n, out, BestTextPath()); }
  // The same on one path only (which the CPU must support).
  size_t Put(const char* text, size_t n, uint8_t* out, TTextPath path);
  // All the bytes written so far.
  uint64_t Bytes() const { return FBytes; }
  // No group is half read: what follows may be read by a copy of this
  // decoder, once the alphabet is fixed (8 bytes written).
  bool Between() const { return FTaken == 0; }
  // A copy that read on after such a point takes the place of the first:
  // the bytes written before it and by it.
  void Follow(const TArmourDecoder& copy, uint64_t bytes) {
    *this = copy;
    FBytes = bytes;
  }

 private:
  void Rebuild();
  // After each group: the alphabet changes once the first block is whole.
  void Group(uint8_t* out);

  char FAlphabet[65];
  int16_t FValue[256];
  uint8_t FLineValue[128];  // the vector form's: 0x80 for no letter
  uint8_t FFirst[8] = {};  // the first block as decoded: it drives the alphabet
  uint32_t FGroup = 0;
  int FTaken = 0;
  uint64_t FBytes = 0;
};

}  // namespace tavrin
