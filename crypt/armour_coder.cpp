// The armour's letters, shared by the whole-buffer coding and the piecewise one.
#include "crypt/armour_coder.h"

#include <cstring>
#include <utility>

#include "crypt/crypt.h"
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

TArmourEncoder::TArmourEncoder() { std::memcpy(FAlphabet, kStandardAlphabet, sizeof FAlphabet); }

size_t TArmourEncoder::Put(const uint8_t* data, size_t blocks, char* out) {
  char* const start = out;
  for (size_t b = 0; b < blocks; ++b) {
    PutArmourLetters(data + 8 * b, FAlphabet, out);
    out += 12;
    if (FBlocks == 0) ShuffleArmourAlphabet(FAlphabet, data + 8 * b + 4);
    if (++FBlocks % 6 == 0) {
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
    }
  }
  return static_cast<size_t>(out - start);
}

}  // namespace tavrin
