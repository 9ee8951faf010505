// The standard DES tables (FIPS 46-3), 1-based bit numbers, bit 1 = most
// significant bit of the first byte. Read-only and shared by every engine.
#pragma once

#include <cstdint>

namespace tavrin::des {

extern const uint8_t kInitialPermutation[64];
extern const uint8_t kFinalPermutation[64];
extern const uint8_t kPermutedChoice1C[28];
extern const uint8_t kPermutedChoice1D[28];
extern const uint8_t kShifts[16];
extern const uint8_t kPermutedChoice2[48];
extern const uint8_t kExpansion[48];
// In the header: the bit-sliced kernel builds its fixed word order from it.
inline constexpr uint8_t kPermutation[32] = {16, 7,  20, 21, 29, 12, 28, 17, 1,  15, 23,
                                            26, 5,  18, 31, 10, 2,  8,  24, 14, 32, 27,
                                            3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Eight S-boxes, 4 rows of 16 values each.
extern const uint8_t kSBoxes[8][4][16];

}  // namespace tavrin::des
