// The armour's letters of whole line pairs with AVX-512's byte permutes:
// each 16-bit group's three fields are picked out of the block's bytes and
// looked up in the alphabet, 64 letters at a time; and back. Run only where the CPU
// has the instructions (TTextPath::Avx512); built with them.
#include "text/armour_lines.h"

#if defined(__i386__) || defined(__x86_64__)
// GCC 12 takes the byte permutes' undefined merge operand for an
// uninitialised value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace tavrin {
namespace {

// A pair of lines is 12 blocks (96 bytes, 48 groups) and 144 letters: three
// vectors of letters, the third one-quarter full. Vector c holds letters 64c
// on and reads its groups from the 64 bytes at kBase[c].
constexpr int kBase[3] = {0, 32, 32};

struct TLetterTables {
  // Per letter: the input bytes of its group and the three after it, as
  // 16-bit values (so that a field is a shift away), one word of them per
  // 8 letters; where in that word the letter's field starts; its width.
  uint8_t Spread[3][64];
  uint8_t Shift[3][64];
  uint8_t Mask[3][64];
};

constexpr TLetterTables MakeLetterTables() {
  TLetterTables t{};
  constexpr int kFieldShift[3] = {11, 5, 0};
  for (int c = 0; c < 3; ++c)
    for (int j = 0; j < 64; ++j) {
      const int first = (64 * c + 8 * (j / 8)) / 3;  // the word's first group
      const int g = first + (j % 8) / 2;             // this byte's group in the word
      if (g < 48) t.Spread[c][j] = static_cast<uint8_t>(2 * g + (j % 2 == 0 ? 1 : 0) - kBase[c]);
      const int letter = 64 * c + j;
      if (letter < 144) {
        t.Shift[c][j] = static_cast<uint8_t>(16 * (letter / 3 - first) + kFieldShift[letter % 3]);
        t.Mask[c][j] = letter % 3 == 1 ? 63 : 31;
      }
    }
  return t;
}

constexpr TLetterTables kTables = MakeLetterTables();

// Reading a pair of lines: vector k makes groups 16k to 16k+15, one to a
// 32-bit word, from the values of their letters in the order c, b, a; the
// letters sit at characters 0-71 and 74-145.
struct TGroupTables {
  uint8_t Gather[3][64];
  uint8_t Order[64];  // each word's two low bytes, high first
};

constexpr TGroupTables MakeGroupTables() {
  TGroupTables t{};
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 64; ++j) {
      const int g = 16 * k + j / 4;
      constexpr int kLetter[4] = {2, 1, 0, 0};  // the fourth byte is weighed 0
      const int letter = 3 * g + kLetter[j % 4];
      const int at = letter < 72 ? letter : letter + 2;
      // Vectors 0 and 1 index characters 0-127; vector 2 characters
      // 64-127 and then 84-147.
      t.Gather[k][j] = static_cast<uint8_t>(k < 2 ? at : at < 128 ? at - 64 : 64 + at - 84);
    }
  for (int i = 0; i < 16; ++i) {
    t.Order[2 * i] = static_cast<uint8_t>(4 * i + 1);
    t.Order[2 * i + 1] = static_cast<uint8_t>(4 * i);
  }
  return t;
}

constexpr TGroupTables kGroups = MakeGroupTables();

}  // namespace

void PutArmourLinePairsAvx512(const uint8_t* data, size_t pairs, const char* alphabet, char* out) {
  const __m512i letters = _mm512_loadu_si512(alphabet);
  auto vector = [&](__m512i bytes, int c) {
    const __m512i groups = _mm512_permutexvar_epi8(_mm512_loadu_si512(kTables.Spread[c]), bytes);
    const __m512i fields = _mm512_multishift_epi64_epi8(_mm512_loadu_si512(kTables.Shift[c]), groups);
    return _mm512_permutexvar_epi8(_mm512_and_si512(fields, _mm512_loadu_si512(kTables.Mask[c])), letters);
  };
  for (size_t i = 0; i < pairs; ++i, data += 96, out += 148) {
    const __m512i low = _mm512_loadu_si512(data);
    const __m512i high = _mm512_loadu_si512(data + 32);
    _mm512_storeu_si512(out, vector(low, 0));
    const __m512i middle = vector(high, 1);
    // Letters 64-71 end the first line; 72-127 begin the second after it.
    _mm512_mask_storeu_epi8(out + 64, 0xFFull, middle);
    _mm512_mask_storeu_epi8(out + 66, ~0xFFull, middle);
    _mm512_mask_storeu_epi8(out + 130, 0xFFFFull, vector(high, 2));
    out[72] = '\r';
    out[73] = '\n';
    out[146] = '\r';
    out[147] = '\n';
  }
}

bool GetArmourLinePairAvx512(const char* text, const uint8_t* values, uint8_t* out) {
  if (text[72] != '\r' || text[73] != '\n' || text[146] != '\r' || text[147] != '\n') return false;
  const __m512i low = _mm512_loadu_si512(values), high = _mm512_loadu_si512(values + 64);
  __m512i v[3];
  uint64_t bad[3];
  for (int i = 0; i < 3; ++i) {
    const __m512i chars = _mm512_loadu_si512(text + (i < 2 ? 64 * i : 84));
    v[i] = _mm512_permutex2var_epi8(low, chars, high);
    // A byte past 0x7F, or one that is no letter, has its top bit set.
    bad[i] = _mm512_movepi8_mask(_mm512_or_si512(chars, v[i]));
  }
  if (bad[0] != 0 || bad[1] != 0x300 || bad[2] != 0xC000000000000000ull) return false;
  const __m512i weights = _mm512_set1_epi32(0x00012001);  // c, b * 32, a, 0
  const __m512i shifts = _mm512_set1_epi32(0x08000001);   // (c + 32b), a * 2048
  const __m512i order = _mm512_loadu_si512(kGroups.Order);
  __m512i groups[3];
  __mmask16 overlap = 0;
  for (int k = 0; k < 3; ++k) {
    const __m512i gather = _mm512_loadu_si512(kGroups.Gather[k]);
    const __m512i letters = k == 0   ? _mm512_permutexvar_epi8(gather, v[0])
                            : k == 1 ? _mm512_permutex2var_epi8(v[0], gather, v[1])
                                     : _mm512_permutex2var_epi8(v[1], gather, v[2]);
    // A third letter worth 32 or more reaches into the second's field,
    // where the one-by-one reading ORs what this would add.
    overlap |= _mm512_test_epi32_mask(letters, _mm512_set1_epi32(0x20));
    groups[k] = _mm512_madd_epi16(_mm512_maddubs_epi16(letters, weights), shifts);
  }
  if (overlap != 0) return false;
  for (int k = 0; k < 3; ++k)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * k),
                        _mm512_castsi512_si256(_mm512_permutexvar_epi8(order, groups[k])));
  return true;
}

}  // namespace tavrin
#endif
