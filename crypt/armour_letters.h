// The armour's letters of one 8-byte block and the alphabet's change after
// the first block: the format's own rule, which the engine's whole-buffer
// coding and the text road's piecewise coders share. Portable.
#pragma once

#include <cstdint>

namespace tavrin {

// The 12 letters of one 8-byte block, written at out.
void PutArmourLetters(const uint8_t* block, const char* alphabet, char* out);
// The alphabet's order after the first block, driven by its bytes 4 to 7
// (data points at byte 4).
void ShuffleArmourAlphabet(char alphabet[65], const uint8_t* data);

}  // namespace tavrin
