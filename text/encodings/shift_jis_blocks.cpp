// Shift-JIS to UTF-8 and back a block at a time with AVX-512, and the choice
// of a width's forms. Run only where the CPU has the instructions; built for
// them function by function.
#include "text/encodings/shift_jis_blocks.h"

#include "text/encodings/text_bytes.h"

#if defined(__i386__) || defined(__x86_64__)
// GCC 12 takes the AVX-512 intrinsics' undefined merge operands for
// uninitialised values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define TAVRIN_X86 1
#endif

namespace tavrin {

#ifdef TAVRIN_X86

bool ShiftJisBlocksSupported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
}

#define TAVRIN_AVX512 "avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt"

namespace {

alignas(64) constexpr uint8_t kIota[64] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                           16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                           32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                                           48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

// Characters 16g to 16g + 15 of a vector of bytes, one to a 32-bit lane.
template <int g>
__attribute__((target(TAVRIN_AVX512))) __m512i Quarter(__m512i bytes) {
  return _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(bytes, g));
}

// The bits of a mask for characters 16g to 16g + 15.
template <int g>
__mmask16 QuarterMask(uint64_t mask) {
  return static_cast<__mmask16>(mask >> (16 * g));
}

// Per 64-byte block of Shift-JIS: writes the UTF-8 of characters 16g on at
// out (when kWrite); false when one of them is not in the table.
template <int g, bool kWrite>
__attribute__((target(TAVRIN_AVX512))) bool Utf8OfQuarter(__m512i c0, __m512i c1, uint64_t leads, uint64_t valid,
                                                          const uint32_t* text, char*& out) {
  const __mmask16 in = QuarterMask<g>(valid);
  const __m512i first = Quarter<g>(c0);
  const __m512i key = _mm512_mask_or_epi32(first, QuarterMask<g>(leads), _mm512_slli_epi32(first, 8), Quarter<g>(c1));
  const __m512i t = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), in, key, text, 4);
  // Not yet known (0) or none (a count above 3).
  const __m512i count = _mm512_srli_epi32(t, 24);
  if (_mm512_mask_cmpeq_epi32_mask(in, count, _mm512_setzero_si512()) != 0 ||
      _mm512_mask_cmpgt_epu32_mask(in, count, _mm512_set1_epi32(3)) != 0)
    return false;
  if (!kWrite) return true;
  // Each lane's first `count` bytes, compressed together: the count byte
  // spread over its lane, against each byte's place in it.
  const __m512i counts = _mm512_shuffle_epi8(
      t, _mm512_set_epi32(0x0F0F0F0F, 0x0B0B0B0B, 0x07070707, 0x03030303, 0x0F0F0F0F, 0x0B0B0B0B, 0x07070707,
                          0x03030303, 0x0F0F0F0F, 0x0B0B0B0B, 0x07070707, 0x03030303, 0x0F0F0F0F, 0x0B0B0B0B,
                          0x07070707, 0x03030303));
  const __mmask64 keep = _mm512_cmplt_epu8_mask(_mm512_set1_epi32(0x03020100), counts);
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, t));
  out += __builtin_popcountll(keep);
  return true;
}

// Per 64-byte block of UTF-8: writes the Shift-JIS of characters 16g on at
// out; false when one of them has four bytes or is not in the table.
template <int g>
__attribute__((target(TAVRIN_AVX512))) bool ShiftJisOfQuarter(__m512i c0, __m512i c1, __m512i c2, uint64_t valid,
                                                              const uint16_t* code, uint16_t unknown, uint16_t none,
                                                              char*& out) {
  const __mmask16 in = QuarterMask<g>(valid);
  const __m512i x = Quarter<g>(c0), y = _mm512_and_si512(Quarter<g>(c1), _mm512_set1_epi32(0x3F));
  const __m512i z = _mm512_and_si512(Quarter<g>(c2), _mm512_set1_epi32(0x3F));
  if (_mm512_mask_cmpge_epu32_mask(in, x, _mm512_set1_epi32(0xF0)) != 0) return false;
  // The code point of one to three bytes.
  __m512i u = _mm512_mask_or_epi32(x, _mm512_cmpge_epu32_mask(x, _mm512_set1_epi32(0xC0)),
                                   _mm512_slli_epi32(_mm512_and_si512(x, _mm512_set1_epi32(0x1F)), 6), y);
  u = _mm512_mask_or_epi32(u, _mm512_cmpge_epu32_mask(x, _mm512_set1_epi32(0xE0)),
                           _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(x, _mm512_set1_epi32(0x0F)), 12),
                                           _mm512_slli_epi32(y, 6)),
                           z);
  // Two bytes read at each entry (the table has one more after its last).
  const __m512i c =
      _mm512_and_si512(_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), in, u, code, 2), _mm512_set1_epi32(0xFFFF));
  if (_mm512_mask_cmpeq_epi32_mask(in, c, _mm512_set1_epi32(unknown)) != 0 ||
      _mm512_mask_cmpeq_epi32_mask(in, c, _mm512_set1_epi32(none)) != 0)
    return false;
  // Each lane's code high byte first; the high byte kept where it is a
  // lead, the low one always.
  const __m512i swapped = _mm512_shuffle_epi8(
      c, _mm512_set_epi32(0x80800C0D, 0x80800809, 0x80800405, 0x80800001, 0x80800C0D, 0x80800809, 0x80800405,
                          0x80800001, 0x80800C0D, 0x80800809, 0x80800405, 0x80800001, 0x80800C0D, 0x80800809,
                          0x80800405, 0x80800001));
  const __mmask16 wide = _mm512_mask_cmpge_epu32_mask(in, c, _mm512_set1_epi32(0x100));
  const __mmask64 keep = _mm512_movepi8_mask(_mm512_or_si512(_mm512_maskz_mov_epi32(wide, _mm512_set1_epi32(0x80)),
                                                             _mm512_maskz_mov_epi32(in, _mm512_set1_epi32(0x8000))));
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, swapped));
  out += __builtin_popcountll(keep);
  return true;
}

}  // namespace

__attribute__((target(TAVRIN_AVX512))) size_t ShiftJisOfUtf8Blocks(const unsigned char*& p, const unsigned char* end,
                                                                   char* out, size_t room, const uint16_t* code,
                                                                   uint16_t unknown, uint16_t none) {
  const __m512i iota = _mm512_load_si512(kIota);
  const __m512i one = _mm512_set1_epi8(1), two = _mm512_set1_epi8(2);
  char* const start = out;
  while (end - p >= 128 && room - static_cast<size_t>(out - start) >= 192) {
    const __m512i lo = _mm512_loadu_si512(p), hi = _mm512_loadu_si512(p + 64);
    // Every byte but a continuation (10xxxxxx) begins a character.
    const uint64_t starts = ~_mm512_cmpeq_epi8_mask(_mm512_and_si512(lo, _mm512_set1_epi8(static_cast<char>(0xC0))),
                                                    _mm512_set1_epi8(static_cast<char>(0x80)));
    const int n = __builtin_popcountll(starts);
    const __m512i at = _mm512_maskz_compress_epi8(starts, iota);
    const __m512i c0 = _mm512_permutexvar_epi8(at, lo);
    const __m512i c1 = _mm512_permutex2var_epi8(lo, _mm512_add_epi8(at, one), hi);
    const __m512i c2 = _mm512_permutex2var_epi8(lo, _mm512_add_epi8(at, two), hi);
    const uint64_t valid = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    char* o = out;
    if (!ShiftJisOfQuarter<0>(c0, c1, c2, valid, code, unknown, none, o) ||
        (n > 16 && !ShiftJisOfQuarter<1>(c0, c1, c2, valid, code, unknown, none, o)) ||
        (n > 32 && !ShiftJisOfQuarter<2>(c0, c1, c2, valid, code, unknown, none, o)) ||
        (n > 48 && !ShiftJisOfQuarter<3>(c0, c1, c2, valid, code, unknown, none, o)))
      break;
    out = o;
    // A block's first bytes that end the last one's character are no
    // character's start: blocks are 64 bytes apart, none waiting on the last.
    p += 64;
  }
  while (p < end && (*p & 0xC0) == 0x80) ++p;  // on past the rest of one taken
  return static_cast<size_t>(out - start);
}

namespace {

template <bool kWrite>
__attribute__((target(TAVRIN_AVX512))) size_t Utf8OfBlocks(const unsigned char*& p, const unsigned char* end, char* out,
                                                           size_t room, const uint32_t* text) {
  const __m512i iota = _mm512_load_si512(kIota);
  const __m512i one = _mm512_set1_epi8(1);
  char* const start = out;
  // Blocks are 64 bytes apart, so that no block waits on the last one's
  // characters: carry says the last one's final character ends on this
  // one's first byte.
  uint64_t carry = 0;
  while (end - p >= 128 && (!kWrite || room - static_cast<size_t>(out - start) >= 256)) {
    const __m512i lo = _mm512_loadu_si512(p), hi = _mm512_loadu_si512(p + 64);
    // Lead bytes: 0x81-0x9F and 0xE0-0xFC.
    const uint64_t range =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(lo, _mm512_set1_epi8(static_cast<char>(0x81))), _mm512_set1_epi8(0x1E)) |
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(lo, _mm512_set1_epi8(static_cast<char>(0xE0))), _mm512_set1_epi8(0x1C));
    // The lead bytes with a character beginning at byte 0, and at byte 1.
    const uint64_t leads = carry != 0 ? ShiftJisLeadsAtStart(range >> 1) << 1 : ShiftJisLeadsAtStart(range);
    const uint64_t starts = ~(leads << 1) & ~carry;
    const int n = __builtin_popcountll(starts);
    // Each character's first byte and the one after it.
    const __m512i at = _mm512_maskz_compress_epi8(starts, iota);
    const __m512i c0 = _mm512_permutexvar_epi8(at, lo);
    const __m512i c1 = _mm512_permutex2var_epi8(lo, _mm512_add_epi8(at, one), hi);
    // A character whose first byte is in the lead range is of two bytes.
    const uint64_t leadAt =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(c0, _mm512_set1_epi8(static_cast<char>(0x81))), _mm512_set1_epi8(0x1E)) |
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(c0, _mm512_set1_epi8(static_cast<char>(0xE0))), _mm512_set1_epi8(0x1C));
    const uint64_t valid = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    char* o = out;
    if (!Utf8OfQuarter<0, kWrite>(c0, c1, leadAt, valid, text, o) ||
        (n > 16 && !Utf8OfQuarter<1, kWrite>(c0, c1, leadAt, valid, text, o)) ||
        (n > 32 && !Utf8OfQuarter<2, kWrite>(c0, c1, leadAt, valid, text, o)) ||
        (n > 48 && !Utf8OfQuarter<3, kWrite>(c0, c1, leadAt, valid, text, o)))
      break;
    out = o;
    carry = leads >> 63;
    p += 64;
  }
  p += carry;
  return static_cast<size_t>(out - start);
}

}  // namespace

size_t Utf8OfShiftJisBlocks(const unsigned char*& p, const unsigned char* end, char* out, size_t room,
                            const uint32_t* text) {
  return Utf8OfBlocks<true>(p, end, out, room, text);
}

void PassKnownShiftJisBlocks(const unsigned char*& p, const unsigned char* end, const uint32_t* text) {
  Utf8OfBlocks<false>(p, end, nullptr, 0, text);
}

#else

bool ShiftJisBlocksSupported() { return false; }
size_t Utf8OfShiftJisBlocks(const unsigned char*&, const unsigned char*, char*, size_t, const uint32_t*) { return 0; }
void PassKnownShiftJisBlocks(const unsigned char*&, const unsigned char*, const uint32_t*) {}
size_t ShiftJisOfUtf8Blocks(const unsigned char*&, const unsigned char*, char*, size_t, const uint16_t*, uint16_t,
                            uint16_t) {
  return 0;
}

#endif

const TShiftJisBlockForms* ShiftJisBlocksOf(TTextPath path) {
  static const TShiftJisBlockForms kAvx512 = {Utf8OfShiftJisBlocks, PassKnownShiftJisBlocks, ShiftJisOfUtf8Blocks};
  static const TShiftJisBlockForms kAvx2 = {Utf8OfShiftJisBlocksAvx2, PassKnownShiftJisBlocksAvx2,
                                            ShiftJisOfUtf8BlocksAvx2};
  if (path == TTextPath::Avx512 && ShiftJisBlocksSupported()) return &kAvx512;
  if ((path == TTextPath::Avx512 || path == TTextPath::Avx2) && TextPathSupported(TTextPath::Avx2)) return &kAvx2;
  return nullptr;
}

}  // namespace tavrin
