// The armour's letters of whole line pairs with AVX2's byte shuffles, which
// stay inside 16-byte lanes: each lane loads the bytes (or the letters) of
// its own few groups, and the alphabet is looked up in slices of 16; and
// back. Run only where the CPU has the instructions (TTextPath::Avx2);
// built with them.
#include "text/armour_lines.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include <utility>

namespace tavrin {
namespace {

// Writing, a line is five lanes of 16 letters, the last overlapping the
// fourth: letters kPutLetter on, from the 16 bytes at kPutFrom. A pair's
// ten lanes go two to a vector.
constexpr int kPutLetter[5] = {0, 16, 32, 48, 56};
constexpr int kPutFrom[5] = {0, 10, 20, 32, 32};

constexpr int PutFrom(int lane) { return 48 * (lane / 5) + kPutFrom[lane % 5]; }
constexpr int PutAt(int lane) { return 74 * (lane / 5) + kPutLetter[lane % 5]; }

struct TLetterTables {
  // Per vector: the even letters' groups and the odd letters', one to a
  // 16-bit word (the low byte alone, in the word's high byte, for the last
  // field); the multiplier whose high half is then the field; its width.
  uint8_t Even[5][32];
  uint8_t Odd[5][32];
  uint16_t EvenScale[5][16];
  uint16_t OddScale[5][16];
  uint8_t Mask[5][32];
};

constexpr TLetterTables MakeLetterTables() {
  TLetterTables t{};
  constexpr int kScale[3] = {1 << 5, 1 << 11, 1 << 8};  // group >> 11, group >> 5, low byte
  for (int v = 0; v < 5; ++v)
    for (int j = 0; j < 32; ++j) {
      const int lane = 2 * v + j / 16;
      const int letter = kPutLetter[lane % 5] + j % 16;
      const int type = letter % 3;
      const int low = 2 * (letter / 3) + 1 - kPutFrom[lane % 5];  // in the lane
      uint8_t(&words)[32] = j % 2 == 0 ? t.Even[v] : t.Odd[v];
      const int word = 16 * (j / 16) + 2 * ((j % 16) / 2);
      words[word] = static_cast<uint8_t>(type == 2 ? 0x80 : low);
      words[word + 1] = static_cast<uint8_t>(type == 2 ? low : low - 1);
      (j % 2 == 0 ? t.EvenScale[v] : t.OddScale[v])[word / 2] = static_cast<uint16_t>(kScale[type]);
      t.Mask[v][j] = type == 1 ? 63 : 31;
    }
  return t;
}

constexpr TLetterTables kLetters = MakeLetterTables();

// Reading, a line is five lanes of 16 characters, at kGetAt: 5 groups from
// the start of each of the first four, 4 groups two characters into the
// last, which ends with the line's CR LF. A lane's bytes go kGetTo on.
constexpr int kGetAt[5] = {0, 15, 30, 45, 58};
constexpr int kGetTo[5] = {0, 10, 20, 30, 40};

constexpr int GetAt(int lane) { return 74 * (lane / 5) + kGetAt[lane % 5]; }
constexpr int GetTo(int lane) { return 48 * (lane / 5) + kGetTo[lane % 5]; }

struct TGroupTables {
  // Per vector: each group's first two letters' values, b then a, and its
  // third alone, one to a 16-bit word; the characters that are no letters
  // (the CR LF of the last lanes).
  uint8_t Pair[5][32];
  uint8_t Third[5][32];
  uint32_t Others[5];
};

constexpr TGroupTables MakeGroupTables() {
  TGroupTables t{};
  for (int v = 0; v < 5; ++v)
    for (int half = 0; half < 2; ++half) {
      const int k = (2 * v + half) % 5;
      const int groups = k == 4 ? 4 : 5, first = k == 4 ? 2 : 0;
      for (int i = 0; i < 8; ++i) {
        uint8_t* pair = t.Pair[v] + 16 * half + 2 * i;
        uint8_t* third = t.Third[v] + 16 * half + 2 * i;
        pair[0] = pair[1] = third[0] = third[1] = 0x80;
        if (i < groups) {
          pair[0] = static_cast<uint8_t>(first + 3 * i + 1);
          pair[1] = static_cast<uint8_t>(first + 3 * i);
          third[0] = static_cast<uint8_t>(first + 3 * i + 2);
        }
      }
      if (k == 4) t.Others[v] |= 0xC000u << (16 * half);
    }
  return t;
}

constexpr TGroupTables kGroups = MakeGroupTables();

__m256i Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

__m256i LoadLanes(const void* low, const void* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
                                 _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}

// A 16-entry slice of a table, in both lanes.
__m256i Slice(const void* p) { return _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(p))); }

// Each slice after the first as its difference from the one before: a
// lookup xors in every slice up to the index's, each of the later ones
// found by an index gone negative, which the shuffle reads as zero.
template <int N>
void Difference(__m256i (&slices)[N]) {
  for (int k = N - 1; k > 0; --k) slices[k] = _mm256_xor_si256(slices[k], slices[k - 1]);
}

template <int N>
__m256i Lookup(const __m256i (&slices)[N], __m256i index) {
  __m256i r = _mm256_shuffle_epi8(slices[0], index);
  for (int k = 1; k < N; ++k) {
    index = _mm256_sub_epi8(index, _mm256_set1_epi8(16));
    r = _mm256_xor_si256(r, _mm256_shuffle_epi8(slices[k], index));
  }
  return r;
}

// f(std::integral_constant<int, v>) for each of a pair's five vectors, so
// that each one's offsets are constants at any optimisation.
template <typename F, int... V>
void EachVector(F f, std::integer_sequence<int, V...>) {
  (f(std::integral_constant<int, V>{}), ...);
}
template <typename F>
void EachVector(F f) {
  EachVector(f, std::make_integer_sequence<int, 5>{});
}

}  // namespace

void PutArmourLinePairsAvx2(const uint8_t* data, size_t pairs, const char* alphabet, char* out) {
  __m256i letters[4];
  for (int k = 0; k < 4; ++k) letters[k] = Slice(alphabet + 16 * k);
  Difference(letters);
  const __m256i lowBytes = _mm256_set1_epi16(0xFF);
  auto vector = [&](auto which) {
    constexpr int v = decltype(which)::value;
    const __m256i bytes = LoadLanes(data + PutFrom(2 * v), data + PutFrom(2 * v + 1));
    const __m256i even = _mm256_mulhi_epu16(_mm256_shuffle_epi8(bytes, Load(kLetters.Even[v])), Load(kLetters.EvenScale[v]));
    const __m256i odd = _mm256_mulhi_epu16(_mm256_shuffle_epi8(bytes, Load(kLetters.Odd[v])), Load(kLetters.OddScale[v]));
    const __m256i fields = _mm256_and_si256(
        _mm256_or_si256(_mm256_and_si256(even, lowBytes), _mm256_slli_epi16(odd, 8)), Load(kLetters.Mask[v]));
    const __m256i chars = Lookup(letters, fields);
    char* const low = out + PutAt(2 * v);
    char* const high = out + PutAt(2 * v + 1);
    if constexpr (PutAt(2 * v + 1) == PutAt(2 * v) + 16) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(low), chars);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(chars));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(chars, 1));
    }
  };
  for (size_t i = 0; i < pairs; ++i, data += 96, out += 148) {
    EachVector(vector);
    out[72] = '\r';
    out[73] = '\n';
    out[146] = '\r';
    out[147] = '\n';
  }
}

size_t GetArmourLinePairsAvx2(const char* text, size_t pairs, const uint8_t* values, uint8_t* out) {
  __m256i slices[8];
  for (int k = 0; k < 8; ++k) slices[k] = Slice(values + 16 * k);
  Difference(slices);
  const __m256i weights = _mm256_set1_epi16(0x4001);  // b, a * 64
  const __m256i order = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                                         1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  size_t done = 0;
  for (; done < pairs; ++done, text += 148, out += 96) {
    // The 65th letter has no value here, so the line ends are compared too.
    if (text[72] != '\r' || text[73] != '\n' || text[146] != '\r' || text[147] != '\n') break;
    __m256i v[5];
    bool bad = false;
    EachVector([&](auto which) {
      constexpr int i = decltype(which)::value;
      const __m256i chars = LoadLanes(text + GetAt(2 * i), text + GetAt(2 * i + 1));
      v[i] = Lookup(slices, chars);
      // A byte past 0x7F, or one that is no letter, has its top bit set.
      bad |= static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(chars, v[i]))) != kGroups.Others[i];
    });
    if (bad) break;
    EachVector([&](auto which) {
      constexpr int i = decltype(which)::value;
      // (a * 64 + b) * 32 | c, as the one-by-one reading puts them together.
      const __m256i pair = _mm256_maddubs_epi16(_mm256_shuffle_epi8(v[i], Load(kGroups.Pair[i])), weights);
      const __m256i groups = _mm256_or_si256(_mm256_slli_epi16(pair, 5), _mm256_shuffle_epi8(v[i], Load(kGroups.Third[i])));
      const __m256i bytes = _mm256_shuffle_epi8(groups, order);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + GetTo(2 * i)), _mm256_castsi256_si128(bytes));
      if constexpr (i < 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + GetTo(2 * i + 1)), _mm256_extracti128_si256(bytes, 1));
      else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + GetTo(2 * i + 1)), _mm256_extracti128_si256(bytes, 1));
    });
  }
  return done;
}

}  // namespace tavrin
#endif
