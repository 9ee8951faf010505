// Shift-JIS to UTF-8 and back a block at a time with AVX2, where the CPU
// lacks what the AVX-512 forms need. Each byte's key into the table (a
// character's, where one begins there) is made for the whole block at once,
// the characters' keys are packed together by byte shuffles from a table
// of masks, and their entries read one after another without a branch (on
// Zen 3 that beats AVX2's gather); a code's bytes are packed by a shuffle
// again. Built for AVX2 function by function.
#include <cstring>

#include "text/encodings/shift_jis_blocks.h"
#include "text/encodings/text_bytes.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define TAVRIN_X86 1
#endif

namespace tavrin {

#ifdef TAVRIN_X86

#define TAVRIN_AVX2 "avx2,bmi,popcnt"

namespace {

// Byte shuffles, per 8-bit value m, that pack the 16 bytes of 8 lanes.
struct TPackings {
  // The 16-bit lanes i whose bit i of m is set.
  alignas(16) uint8_t Lanes[256][16];
  // Each 16-bit code high byte first where bit i is set (it has two), else
  // its low byte alone.
  alignas(16) uint8_t Codes[256][16];
};

constexpr TPackings MakePackings() {
  TPackings t{};
  for (int m = 0; m < 256; ++m) {
    int a = 0, b = 0;
    for (int i = 0; i < 8; ++i) {
      if ((m >> i) & 1) {
        t.Lanes[m][a++] = static_cast<uint8_t>(2 * i);
        t.Lanes[m][a++] = static_cast<uint8_t>(2 * i + 1);
        t.Codes[m][b++] = static_cast<uint8_t>(2 * i + 1);
      }
      t.Codes[m][b++] = static_cast<uint8_t>(2 * i);
    }
    for (; a < 16; ++a) t.Lanes[m][a] = 0x80;
    for (; b < 16; ++b) t.Codes[m][b] = 0x80;
  }
  return t;
}

constexpr TPackings kPack = MakePackings();

__attribute__((target(TAVRIN_AVX2))) inline __m128i Load(const uint8_t* p) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

// 0xFF for each byte in a lead byte's range: 0x81-0x9F and 0xE0-0xFC.
__attribute__((target(TAVRIN_AVX2))) inline __m256i LeadRange(__m256i b) {
  const __m256i x = _mm256_sub_epi8(b, _mm256_set1_epi8(static_cast<char>(0x81)));
  const __m256i y = _mm256_sub_epi8(b, _mm256_set1_epi8(static_cast<char>(0xE0)));
  return _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(0x1E)), x),
                         _mm256_cmpeq_epi8(_mm256_min_epu8(y, _mm256_set1_epi8(0x1C)), y));
}

// Bytes i to i + 15 at p, one to a 16-bit lane.
__attribute__((target(TAVRIN_AVX2))) inline __m256i Wide(const unsigned char* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The table key of a character beginning at each of the 16 bytes at p,
// given which of them are in the lead range (0xFF): lead << 8 | trail
// there, else the byte.
__attribute__((target(TAVRIN_AVX2))) inline __m256i KeysAt(const unsigned char* p, __m128i range) {
  const __m256i b = Wide(p);
  return _mm256_blendv_epi8(b, _mm256_or_si256(_mm256_slli_epi16(b, 8), Wide(p + 1)), _mm256_cvtepi8_epi16(range));
}

// The 16-bit lanes of v whose bits are set in starts (from bit 0, 16 of
// them) to to[k] on; gives k past them. Each store writes 8 lanes.
__attribute__((target(TAVRIN_AVX2))) inline int Pack(__m256i v, uint32_t starts, uint16_t* to, int k) {
  const uint32_t m0 = starts & 0xFF, m1 = (starts >> 8) & 0xFF;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k),
                   _mm_shuffle_epi8(_mm256_castsi256_si128(v), Load(kPack.Lanes[m0])));
  k += __builtin_popcount(m0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k),
                   _mm_shuffle_epi8(_mm256_extracti128_si256(v, 1), Load(kPack.Lanes[m1])));
  return k + __builtin_popcount(m1);
}

// Blocks are taken four at a time where there is text and room for four:
// the loop over their characters then ends, unforeseen, once for four.
// Four that stop it are taken again one at a time, to stop at the block
// that does.
constexpr int kGroup = 4;

// The keys of the characters that begin in the block at p to key[n] on;
// gives n past them, and carry for the next block.
__attribute__((target(TAVRIN_AVX2))) inline int KeysOfBlock(const unsigned char* p, uint64_t& carry, uint16_t* key,
                                                            int n) {
  const __m256i lo = LeadRange(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  const __m256i hi = LeadRange(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
  const uint64_t range = static_cast<uint32_t>(_mm256_movemask_epi8(lo)) |
                         uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(hi))} << 32;
  const uint64_t leads = carry != 0 ? ShiftJisLeadsAtStart(range >> 1) << 1 : ShiftJisLeadsAtStart(range);
  const uint64_t starts = ~(leads << 1) & ~carry;
  carry = leads >> 63;
  // Where a character begins, a byte in the lead range is its lead.
  n = Pack(KeysAt(p, _mm256_castsi256_si128(lo)), static_cast<uint32_t>(starts), key, n);
  n = Pack(KeysAt(p + 16, _mm256_extracti128_si256(lo, 1)), static_cast<uint32_t>(starts >> 16), key, n);
  n = Pack(KeysAt(p + 32, _mm256_castsi256_si128(hi)), static_cast<uint32_t>(starts >> 32), key, n);
  return Pack(KeysAt(p + 48, _mm256_extracti128_si256(hi, 1)), static_cast<uint32_t>(starts >> 48), key, n);
}

// An entry's bytes as one 4-byte store, of which its count counts: two bits
// of it, so that none (0xFF) cannot carry the writing past the room before
// its block is dropped.
template <bool kWrite>
__attribute__((target(TAVRIN_AVX2))) inline void PutEntry(char*& o, uint32_t t) {
  if (kWrite) {
    std::memcpy(o, &t, 4);
    o += _bextr_u32(t, 24, 2);
  }
}

template <bool kWrite>
__attribute__((target(TAVRIN_AVX2))) size_t Utf8OfBlocks(const unsigned char*& p, const unsigned char* end, char* out,
                                                         size_t room, const uint32_t* text) {
  char* const start = out;
  alignas(32) uint16_t key[64 * kGroup];
  // As with AVX-512: blocks 64 bytes apart, carry saying the last one's
  // final character ends on this one's first byte.
  uint64_t carry = 0;
  int alone = 0;  // blocks still to take one at a time
  for (;;) {
    const size_t left = static_cast<size_t>(end - p), space = room - static_cast<size_t>(out - start);
    const int blocks = alone == 0 && left >= 64 * kGroup + 64 && (!kWrite || space >= 256 * kGroup) ? kGroup
                       : left >= 128 && (!kWrite || space >= 256)                                ? 1
                                                                                                  : 0;
    if (blocks == 0) break;
    uint64_t next = carry;
    int n = 0;
    for (int b = 0; b < blocks; ++b) n = KeysOfBlock(p + 64 * b, next, key, n);
    // Each entry goes out as one 4-byte store, of which its count counts.
    // Counts are 1 to 3, not yet known is 0 and none has 0xFF: one less
    // than either of the last two sets a bit from 26 up.
    uint32_t bad = 0;
    char* o = out;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
      const uint32_t t0 = text[key[i]], t1 = text[key[i + 1]], t2 = text[key[i + 2]], t3 = text[key[i + 3]];
      bad |= (t0 - (1u << 24)) | (t1 - (1u << 24)) | (t2 - (1u << 24)) | (t3 - (1u << 24));
      PutEntry<kWrite>(o, t0);
      PutEntry<kWrite>(o, t1);
      PutEntry<kWrite>(o, t2);
      PutEntry<kWrite>(o, t3);
    }
    for (; i < n; ++i) {
      const uint32_t t = text[key[i]];
      bad |= t - (1u << 24);
      PutEntry<kWrite>(o, t);
    }
    if ((bad >> 26) != 0) {
      if (blocks == 1) break;
      alone = kGroup;
      continue;
    }
    if (alone > 0) --alone;
    out = o;
    carry = next;
    p += 64 * blocks;
  }
  p += carry;
  return static_cast<size_t>(out - start);
}

}  // namespace

size_t Utf8OfShiftJisBlocksAvx2(const unsigned char*& p, const unsigned char* end, char* out, size_t room,
                                const uint32_t* text) {
  return Utf8OfBlocks<true>(p, end, out, room, text);
}

void PassKnownShiftJisBlocksAvx2(const unsigned char*& p, const unsigned char* end, const uint32_t* text) {
  Utf8OfBlocks<false>(p, end, nullptr, 0, text);
}

namespace {

// The code points of the characters that begin in the block of UTF-8 at p
// to point[n] on; gives n past them, or -1 when one has four bytes.
__attribute__((target(TAVRIN_AVX2))) inline int PointsOfBlock(const unsigned char* p, uint16_t* point, int n) {
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  // A byte from 0xF0 up begins a character of four bytes.
  const __m256i top = _mm256_max_epu8(lo, hi);
  const __m256i four = _mm256_set1_epi8(static_cast<char>(0xF0));
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(top, four), top)) != 0) return -1;
  // Every byte but a continuation (10xxxxxx) begins a character.
  const __m256i mark = _mm256_set1_epi8(static_cast<char>(0xC0)), follow = _mm256_set1_epi8(static_cast<char>(0x80));
  const uint64_t starts =
      ~(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(lo, mark), follow))) |
        uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(hi, mark), follow)))}
            << 32);
  // The code point of one to three bytes beginning at each byte.
  const __m256i six = _mm256_set1_epi16(0x3F);
  for (int i = 0; i < 64; i += 16) {
    const __m256i x = Wide(p + i), y = _mm256_and_si256(Wide(p + i + 1), six);
    const __m256i z = _mm256_and_si256(Wide(p + i + 2), six);
    const __m256i two = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(x, _mm256_set1_epi16(0x1F)), 6), y);
    // Shifted in 16 bits, x loses its top four.
    const __m256i three = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(x, 12), _mm256_slli_epi16(y, 6)), z);
    __m256i u = _mm256_blendv_epi8(x, two, _mm256_cmpgt_epi16(x, _mm256_set1_epi16(0xBF)));
    u = _mm256_blendv_epi8(u, three, _mm256_cmpgt_epi16(x, _mm256_set1_epi16(0xDF)));
    n = Pack(u, static_cast<uint32_t>(starts >> i), point, n);
  }
  return n;
}

}  // namespace

__attribute__((target(TAVRIN_AVX2))) size_t ShiftJisOfUtf8BlocksAvx2(const unsigned char*& p,
                                                                     const unsigned char* end, char* out,
                                                                     size_t room, const uint16_t* code,
                                                                     uint16_t unknown, uint16_t none) {
  char* const start = out;
  // Code points past the blocks' characters are read too: any earlier ones do.
  alignas(32) uint16_t point[64 * kGroup] = {};
  int alone = 0;  // blocks still to take one at a time, as with Shift-JIS
  for (;;) {
    const size_t left = static_cast<size_t>(end - p), space = room - static_cast<size_t>(out - start);
    const int blocks = alone == 0 && left >= 64 * kGroup + 64 && space >= 192 * kGroup ? kGroup
                       : left >= 128 && space >= 192                                   ? 1
                                                                                        : 0;
    if (blocks == 0) break;
    int n = 0;
    for (int b = 0; b < blocks && n >= 0; ++b) n = PointsOfBlock(p + 64 * b, point, n);
    // Eight codes at a time, each high byte first where it has two.
    __m128i bad = _mm_set1_epi16(static_cast<short>(n < 0 ? -1 : 0));
    char* o = out;
    for (int i = 0; i < n; i += 8) {
      alignas(16) uint16_t c[8];
      for (int j = 0; j < 8; ++j) c[j] = code[point[i + j]];
      const __m128i codes = _mm_load_si128(reinterpret_cast<const __m128i*>(c));
      const __m128i in =
          _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(n - i)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
      const __m128i lacks = _mm_or_si128(_mm_cmpeq_epi16(codes, _mm_set1_epi16(static_cast<short>(unknown))),
                                         _mm_cmpeq_epi16(codes, _mm_set1_epi16(static_cast<short>(none))));
      bad = _mm_or_si128(bad, _mm_and_si128(in, lacks));
      const __m128i twos = _mm_andnot_si128(_mm_cmpeq_epi16(_mm_srli_epi16(codes, 8), _mm_setzero_si128()), in);
      const auto wide = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(twos, twos))) & 0xFF;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(codes, Load(kPack.Codes[wide])));
      o += (n - i < 8 ? n - i : 8) + __builtin_popcount(wide);
    }
    if (!_mm_testz_si128(bad, bad)) {
      if (blocks == 1) break;
      alone = kGroup;
      continue;
    }
    if (alone > 0) --alone;
    out = o;
    // The next block's first bytes that end this one's character are no
    // character's start.
    p += 64 * blocks;
  }
  while (p < end && (*p & 0xC0) == 0x80) ++p;  // on past the rest of one taken
  return static_cast<size_t>(out - start);
}

#else

size_t Utf8OfShiftJisBlocksAvx2(const unsigned char*&, const unsigned char*, char*, size_t, const uint32_t*) {
  return 0;
}
void PassKnownShiftJisBlocksAvx2(const unsigned char*&, const unsigned char*, const uint32_t*) {}
size_t ShiftJisOfUtf8BlocksAvx2(const unsigned char*&, const unsigned char*, char*, size_t, const uint16_t*, uint16_t,
                                uint16_t) {
  return 0;
}

#endif

}  // namespace tavrin
