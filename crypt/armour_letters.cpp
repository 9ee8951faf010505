// The armour's letters of one block, and the alphabet's change.
#include "crypt/armour_letters.h"

#include <utility>

#include "crypt/des_core.h"

namespace tavrin {
namespace {

// Data-byte bit -> position (within the byte's eight) of the armour letter
// it exchanges with the letter 32 further on.
constexpr int kShuffleBitPosition[6] = {5, 1, 2, 3, 4, 6};

}  // namespace

void PutArmourLetters(const uint8_t* block, const char* alphabet, char* out) {
  const uint64_t v = des::LoadBigEndian(block);
  for (int g = 0; g < 4; ++g) {
    const auto group = static_cast<uint32_t>(v >> (48 - 16 * g)) & 0xFFFF;
    out[3 * g] = alphabet[group >> 11];
    out[3 * g + 1] = alphabet[(group >> 5) & 63];
    out[3 * g + 2] = alphabet[group & 31];
  }
}

void ShuffleArmourAlphabet(char alphabet[65], const uint8_t* data) {
  for (int i = 0; i < 4; ++i)
    for (int bit = 0; bit < 6; ++bit)
      if ((data[i] >> bit) & 1) {
        const int p = 8 * i + kShuffleBitPosition[bit];
        std::swap(alphabet[p], alphabet[p + 32]);
      }
}

}  // namespace tavrin
