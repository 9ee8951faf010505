// The vector forms of the armour's letters, for whole lines under an
// alphabet that no longer changes. Internal to the armour's coders.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin {

// The 148 characters (two lines, each ending CR LF) of each of `pairs`
// 96-byte runs of blocks at data, written at out; alphabet holds 64 letters.
void PutArmourLinePairsAvx512(const uint8_t* data, size_t pairs, const char* alphabet, char* out);

}  // namespace tavrin
