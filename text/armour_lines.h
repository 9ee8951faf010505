// The vector forms of the armour's letters, for whole lines under an
// alphabet that no longer changes. Internal to the armour's coders.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin {

// The 148 characters (two lines, each ending CR LF) of each of `pairs`
// 96-byte runs of blocks at data, written at out; alphabet holds 64 letters.
void PutArmourLinePairsAvx512(const uint8_t* data, size_t pairs, const char* alphabet, char* out);

// The 96 bytes of the pair of lines at text (148 characters: 72 letters,
// CR LF, 72 letters, CR LF) under values (a letter's value, 0x80 for any
// other of the 128 characters), written at out; false, and nothing
// written, when the characters are not so.
bool GetArmourLinePairAvx512(const char* text, const uint8_t* values, uint8_t* out);

// The same with AVX2.
void PutArmourLinePairsAvx2(const uint8_t* data, size_t pairs, const char* alphabet, char* out);
// The bytes of the pairs of lines at text, as many of `pairs` in a row as
// are 72 letters and CR LF each under values (as above), written at out;
// gives the count read.
size_t GetArmourLinePairsAvx2(const char* text, size_t pairs, const uint8_t* values, uint8_t* out);

}  // namespace tavrin
