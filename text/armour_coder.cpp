// The armour's letters written and read a piece at a time.
#include "text/armour_coder.h"

#include <cstring>

#include "crypt/armour_letters.h"
#include "text/armour_lines.h"
#include "crypt/crypt.h"

namespace tavrin {

TArmourEncoder::TArmourEncoder() { std::memcpy(FAlphabet, kStandardAlphabet, sizeof FAlphabet); }

size_t TArmourEncoder::Put(const uint8_t* data, size_t blocks, char* out, TTextPath path) {
  char* const start = out;
  auto one = [&] {
    PutArmourLetters(data, FAlphabet, out);
    out += 12;
    if (FBlocks == 0) ShuffleArmourAlphabet(FAlphabet, data + 4);
    data += 8;
    if (++FBlocks % 6 == 0) {
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
    }
  };
  size_t b = 0;
  // The vector form takes pairs of whole lines once the alphabet is fixed.
#if defined(__i386__) || defined(__x86_64__)
  if (path == TTextPath::Avx512 || path == TTextPath::Avx2) {
    for (; b < blocks && (FBlocks == 0 || FBlocks % 6 != 0); ++b) one();
    const size_t pairs = (blocks - b) / 12;
    (path == TTextPath::Avx512 ? PutArmourLinePairsAvx512 : PutArmourLinePairsAvx2)(data, pairs, FAlphabet, out);
    data += 96 * pairs;
    out += 148 * pairs;
    FBlocks += 12 * pairs;
    b += 12 * pairs;
  }
#else
  (void)path;
#endif
  for (; b < blocks; ++b) one();
  return static_cast<size_t>(out - start);
}

TArmourDecoder::TArmourDecoder() {
  std::memcpy(FAlphabet, kStandardAlphabet, sizeof FAlphabet);
  Rebuild();
}

void TArmourDecoder::Rebuild() {
  for (int16_t& v : FValue) v = -1;
  for (int i = 0; i < 65; ++i) FValue[static_cast<uint8_t>(FAlphabet[i])] = static_cast<int16_t>(i);
  // The 65th letter (never written, read as 64) overflows its field: such
  // lines are left to the one-by-one reading.
  for (int c = 0; c < 128; ++c) FLineValue[c] = FValue[c] >= 0 && FValue[c] < 64 ? static_cast<uint8_t>(FValue[c]) : 0x80;
}

void TArmourDecoder::Group(uint8_t* out) {
  out[0] = static_cast<uint8_t>(FGroup >> 8);
  out[1] = static_cast<uint8_t>(FGroup);
  if (FBytes < 8) {
    FFirst[FBytes] = out[0];
    FFirst[FBytes + 1] = out[1];
  }
  FBytes += 2;
  if (FBytes == 8) {
    ShuffleArmourAlphabet(FAlphabet, FFirst + 4);
    Rebuild();
  }
}

size_t TArmourDecoder::Put(const char* text, size_t n, uint8_t* out, TTextPath path) {
  uint8_t* const start = out;
  const char* p = text;
  const char* const end = text + n;
  while (p < end) {
#if defined(__i386__) || defined(__x86_64__)
    // Two whole lines at once where a line begins, once the alphabet is fixed.
    if ((path == TTextPath::Avx512 || path == TTextPath::Avx2) && FTaken == 0 && FBytes >= 8 && end - p >= 148 &&
        (p == text || p[-1] == '\n')) {
      const size_t pairs = path == TTextPath::Avx512
                               ? GetArmourLinePairAvx512(p, FLineValue, out)
                               : GetArmourLinePairsAvx2(p, static_cast<size_t>(end - p) / 148, FLineValue, out);
      if (pairs != 0) {
        out += 96 * pairs;
        FBytes += 96 * pairs;
        p += 148 * pairs;
        continue;
      }
    }
#else
    (void)path;
#endif
    // Most of armour is three letters in a row: one group at once.
    if (FTaken == 0 && end - p >= 3) {
      const int a = FValue[static_cast<uint8_t>(p[0])], b = FValue[static_cast<uint8_t>(p[1])],
                c = FValue[static_cast<uint8_t>(p[2])];
      if ((a | b | c) >= 0) {
        FGroup = (static_cast<uint32_t>(a) << 11) | (static_cast<uint32_t>(b) << 5) | static_cast<uint32_t>(c);
        Group(out);
        out += 2;
        p += 3;
        continue;
      }
    }
    const int v = FValue[static_cast<uint8_t>(*p++)];
    if (v < 0) continue;
    FGroup = FTaken == 0 ? static_cast<uint32_t>(v) << 11
             : FTaken == 1 ? FGroup | (static_cast<uint32_t>(v) << 5)
                           : FGroup | static_cast<uint32_t>(v);
    if (++FTaken < 3) continue;
    FTaken = 0;
    Group(out);
    out += 2;
  }
  return static_cast<size_t>(out - start);
}

}  // namespace tavrin
