// Strict UTF-8 <-> UTF-16: a portable form, and vector forms that take
// whole vectors of the common sequences and leave anything else (errors,
// the last partial vector, and but for AVX2's decoding 4-byte sequences
// and surrogates) to it.
#include "text/encodings/utf16_convert.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <vector>

#include "system/platform.h"
#include "text/text_payload.h"
#include "text/workers.h"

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
namespace {

[[noreturn]] void NotUtf8() { throw ETextEncoding("not valid UTF-8"); }
[[noreturn]] void LoneSurrogate() { throw ETextEncoding("not valid UTF-16 (a lone surrogate)"); }

// Each conversion first counts its output, then writes it into memory
// sized once. The counts hold for valid text; for the rest the writing
// stops at the first error, before it has written more than its prefix
// counts, so no count ever lets it write past the end.

// UTF-16 units of UTF-8: one per byte that is no continuation byte, one
// more for each lead of four bytes.
size_t UnitsOfUtf8Portable(const uint8_t* in, size_t i, size_t n) {
  size_t units = 0;
  for (; i < n; ++i) units += ((in[i] & 0xC0) != 0x80) + (in[i] >= 0xF0);
  return units;
}

// UTF-8 bytes of UTF-16: a surrogate counts two, half of its pair's four.
template <class Unit>
size_t BytesOfUtf16Portable(const Unit* in, size_t i, size_t n) {
  size_t bytes = 0;
  for (; i < n; ++i) {
    const auto u = static_cast<uint16_t>(in[i]);
    bytes += 1 + (u >= 0x80) + (u >= 0x800 && (u & 0xF800) != 0xD800);
  }
  return bytes;
}

// Decodes the sequences that start before `to` (to <= n) from in[i] on,
// into out; returns where it stopped (to, or just past a sequence that
// runs over it). Throws at the first sequence that is not valid.
template <class Unit>
size_t DecodeUpTo(const uint8_t* in, size_t i, size_t to, size_t n, Unit*& out) {
  while (i < to) {
    const uint8_t c = in[i];
    if (c < 0x80) {
      *out++ = static_cast<Unit>(c);
      ++i;
      continue;
    }
    // The lead byte fixes the length and the range of the second byte.
    size_t more;
    uint8_t low = 0x80, high = 0xBF;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
      cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      cp = c & 0x0Fu;
      if (c == 0xE0) low = 0xA0;   // overlong
      if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      cp = c & 0x07u;
      if (c == 0xF0) low = 0x90;   // overlong
      if (c == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
      NotUtf8();
    }
    if (n - i <= more || in[i + 1] < low || in[i + 1] > high) NotUtf8();
    for (size_t k = 1; k <= more; ++k) {
      if ((in[i + k] & 0xC0) != 0x80) NotUtf8();
      cp = (cp << 6) | (in[i + k] & 0x3Fu);
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *out++ = static_cast<Unit>(0xD800 + (cp >> 10));
      *out++ = static_cast<Unit>(0xDC00 + (cp & 0x3FF));
    } else {
      *out++ = static_cast<Unit>(cp);
    }
    i += more + 1;
  }
  return i;
}

// Encodes the units from in[i] up to `to` (to <= n; a pair's second half
// may lie past it) into out; returns where it stopped. Throws at a lone
// surrogate.
template <class Unit>
size_t EncodeUpTo(const Unit* in, size_t i, size_t to, size_t n, char*& out) {
  while (i < to) {
    uint32_t cp = static_cast<uint16_t>(in[i++]);
    if (cp < 0x80) {
      *out++ = static_cast<char>(cp);
      continue;
    }
    if (cp < 0x800) {
      *out++ = static_cast<char>(0xC0 | (cp >> 6));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
      continue;
    }
    if ((cp & 0xF800) == 0xD800) {
      const uint32_t low = i < n ? static_cast<uint16_t>(in[i]) : 0;
      if (cp >= 0xDC00 || (low & 0xFC00) != 0xDC00) LoneSurrogate();
      ++i;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      *out++ = static_cast<char>(0xF0 | (cp >> 18));
      *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    } else {
      *out++ = static_cast<char>(0xE0 | (cp >> 12));
    }
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return i;
}

template <class Unit>
void DecodePortable(const uint8_t* in, size_t n, Unit* out) {
  DecodeUpTo(in, 0, n, n, out);
}

template <class Unit>
void EncodePortable(const Unit* in, size_t n, char* out) {
  EncodeUpTo(in, 0, n, n, out);
}

#ifdef TAVRIN_X86
// SSE2 and AVX2: whole vectors of ASCII (and AVX2 decodes every sequence
// and encodes 1- to 3-byte ones too); a vector with anything else goes to
// the portable form.

// The counts add up in vectors (a byte's sum of its conditions, summed by
// psadbw): x86 has no popcnt short of SSE4.2.
__attribute__((target("sse2"))) uint64_t Sum64(__m128i sums) {
  sums = _mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sums)) |
         uint64_t{static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 4)))} << 32;
}

__attribute__((target("sse2"))) size_t UnitsOfUtf8Sse2(const uint8_t* in, size_t n) {
  const __m128i notCont = _mm_set1_epi8(static_cast<char>(0xBF)), four = _mm_set1_epi8(static_cast<char>(0xF0));
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // Signed, continuation bytes are the least but for nothing: -64 to -65.
    const __m128i starts = _mm_cmpgt_epi8(a, notCont), fours = _mm_cmpeq_epi8(_mm_max_epu8(a, four), a);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_sub_epi8(_mm_sub_epi8(zero, starts), fours), zero));
  }
  return static_cast<size_t>(Sum64(sums)) + UnitsOfUtf8Portable(in, i, n);
}

template <class Unit>
__attribute__((target("sse2"))) size_t BytesOfUtf16Sse2(const Unit* in, size_t n) {
  const __m128i c7f = _mm_set1_epi16(0x7F), c7ff = _mm_set1_epi16(0x7FF), one = _mm_set1_epi16(1);
  const __m128i zero = _mm_setzero_si128();
  const __m128i f800 = _mm_set1_epi16(static_cast<short>(0xF800)), d800 = _mm_set1_epi16(static_cast<short>(0xD800));
  __m128i sums = zero;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // No unsigned compare of words in SSE2: u < 0x80 where u - 0x7F saturates to 0.
    const __m128i below80 = _mm_cmpeq_epi16(_mm_subs_epu16(a, c7f), zero);
    const __m128i below800 = _mm_or_si128(_mm_cmpeq_epi16(_mm_subs_epu16(a, c7ff), zero),
                                          _mm_cmpeq_epi16(_mm_and_si128(a, f800), d800));
    // 0 to 2 in each 16-bit lane: its high byte is 0.
    const __m128i extra = _mm_add_epi16(_mm_andnot_si128(below80, one), _mm_andnot_si128(below800, one));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(extra, zero));
  }
  return n + static_cast<size_t>(Sum64(sums)) + BytesOfUtf16Portable(in, i, n) - (n - i);
}

template <class Unit>
__attribute__((target("sse2"))) void DecodeSse2(const uint8_t* in, size_t n, Unit* out) {
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  while (i + 16 <= n) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    if (_mm_movemask_epi8(a) != 0) {
      i = DecodeUpTo(in, i, i + 16, n, out);
      continue;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(a, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(a, zero));
    out += 16;
    i += 16;
  }
  DecodeUpTo(in, i, n, n, out);
}

template <class Unit>
__attribute__((target("sse2"))) void EncodeSse2(const Unit* in, size_t n, char* out) {
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80)), zero = _mm_setzero_si128();
  size_t i = 0;
  while (i + 16 <= n) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high), zero)) != 0xFFFF) {
      i = EncodeUpTo(in, i, i + 16, n, out);
      continue;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
    out += 16;
    i += 16;
  }
  EncodeUpTo(in, i, n, n, out);
}

__attribute__((target("avx2"))) uint64_t Sum64(__m256i sums) {
  return Sum64(_mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)));
}

__attribute__((target("avx2"))) size_t UnitsOfUtf8Avx2(const uint8_t* in, size_t n) {
  const __m256i notCont = _mm256_set1_epi8(static_cast<char>(0xBF)), four = _mm256_set1_epi8(static_cast<char>(0xF0));
  const __m256i zero = _mm256_setzero_si256();
  __m256i sums = zero;
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i starts = _mm256_cmpgt_epi8(a, notCont), fours = _mm256_cmpeq_epi8(_mm256_max_epu8(a, four), a);
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(_mm256_sub_epi8(_mm256_sub_epi8(zero, starts), fours), zero));
  }
  return static_cast<size_t>(Sum64(sums)) + UnitsOfUtf8Portable(in, i, n);
}

template <class Unit>
__attribute__((target("avx2"))) size_t BytesOfUtf16Avx2(const Unit* in, size_t n) {
  const __m256i c80 = _mm256_set1_epi16(0x80), c800 = _mm256_set1_epi16(0x800), zero = _mm256_setzero_si256();
  const __m256i f800 = _mm256_set1_epi16(static_cast<short>(0xF800));
  const __m256i d800 = _mm256_set1_epi16(static_cast<short>(0xD800));
  __m256i sums = zero;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i more = _mm256_cmpeq_epi16(_mm256_max_epu16(a, c80), a);  // u >= 0x80
    const __m256i most = _mm256_andnot_si256(_mm256_cmpeq_epi16(_mm256_and_si256(a, f800), d800),
                                             _mm256_cmpeq_epi16(_mm256_max_epu16(a, c800), a));
    // 0 to 2 in each 16-bit lane: its high byte is 0.
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(_mm256_sub_epi16(_mm256_sub_epi16(zero, more), most), zero));
  }
  return n + static_cast<size_t>(Sum64(sums)) + BytesOfUtf16Portable(in, i, n) - (n - i);
}

// The shuffle that packs the taken units of eight (bit k: unit k), and
// how many it packs.
struct TUnitPack {
  uint8_t Shuffle[16];
  uint8_t Count;
};

constexpr std::array<TUnitPack, 256> MakeUnitPacks() {
  std::array<TUnitPack, 256> packs{};
  for (unsigned index = 0; index < 256; ++index) {
    TUnitPack& p = packs[index];
    for (uint8_t& s : p.Shuffle) s = 0x80;  // zero
    unsigned at = 0;
    for (unsigned unit = 0; unit < 8; ++unit) {
      if (((index >> unit) & 1) == 0) continue;
      p.Shuffle[2 * at] = static_cast<uint8_t>(2 * unit);
      p.Shuffle[2 * at + 1] = static_cast<uint8_t>(2 * unit + 1);
      ++at;
    }
    p.Count = static_cast<uint8_t>(at);
  }
  return packs;
}

constexpr std::array<TUnitPack, 256> kUnitPacks = MakeUnitPacks();

// 32 bytes of ASCII widened at a time; else the sequences that start in
// the first 12 of 16 bytes (they end within the 16), twice, one in each
// 128-bit half: a fixed step of 24, so that no load waits for the masks.
// Each byte's unit is worked out as if it led a sequence, its low and high
// bytes apart (a 4-byte sequence's second byte gives the low surrogate),
// checked for overlongs, surrogates and the range on its high byte, and
// the units of the leads packed by a shuffle of each eight. The
// continuation bytes that a half's leads claim past its 12 are checked by
// the next. Text that the masks do not show valid goes to the portable
// form, which names the error. The last eight's store runs up to 8 units
// past its units, so a step needs room for 32.
template <class Unit>
__attribute__((target("avx2"))) void DecodeAvx2(const uint8_t* in, size_t n, Unit* out, Unit* end) {
  const __m256i zero = _mm256_setzero_si256(), c3f = _mm256_set1_epi8(0x3F);
  const __m256i cc0 = _mm256_set1_epi8(static_cast<char>(0xC0)), c03 = _mm256_set1_epi8(0x03);
  const __m256i c3c = _mm256_set1_epi8(0x3C), cf0 = _mm256_set1_epi8(static_cast<char>(0xF0));
  const __m256i cd8 = _mm256_set1_epi8(static_cast<char>(0xD8));
  constexpr unsigned kHalf = 12, kWindow = 0x0FFF0FFF;
  size_t i = 0;
  unsigned carried = 0;  // the first bytes here, claimed by the step before
  while (i + 2 * kHalf + 4 <= n) {
    if (carried == 0 && i + 32 <= n) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
      if (_mm256_movemask_epi8(a) == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(a)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16),
                            _mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1)));
        out += 32;
        i += 32;
        continue;
      }
    }
    if (end - out < 32) break;
    const __m256i b = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + kHalf)), 1);
    // The top bit of each mask (all that blendv reads): the byte's top two,
    // three or four bits set, a lead of 2, 3 or 4 bytes.
    const __m256i b1 = _mm256_add_epi8(b, b), b2 = _mm256_add_epi8(b1, b1);
    const __m256i lead = _mm256_and_si256(b, b1), lead3 = _mm256_and_si256(lead, b2);
    const __m256i lead4 = _mm256_and_si256(lead3, _mm256_add_epi8(b2, b2));
    const auto high = static_cast<unsigned>(_mm256_movemask_epi8(b));
    const auto leads = static_cast<unsigned>(_mm256_movemask_epi8(lead));
    const unsigned l = leads & kWindow, l3 = static_cast<unsigned>(_mm256_movemask_epi8(lead3)) & kWindow;
    const unsigned l4 = static_cast<unsigned>(_mm256_movemask_epi8(lead4)) & kWindow;
    // C0 and C1 (below C2, signed) lead only overlong forms.
    const unsigned shortLeads = l & static_cast<unsigned>(_mm256_movemask_epi8(
                                        _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xC2)), b)));
    // Each lead claims exactly the continuation bytes after it; the second
    // half starts with those the first claims past its 12.
    const unsigned claimed = l << 1 | l3 << 2 | l4 << 3, cont = high & ~leads;
    const unsigned expected = claimed | carried | (claimed >> kHalf & 7) << 16;

    const __m256i n1 = _mm256_and_si256(_mm256_srli_si256(b, 1), c3f);
    const __m256i n2 = _mm256_and_si256(_mm256_srli_si256(b, 2), c3f);
    // Shifts of 16-bit lanes, each byte masked to its own bits (a 2-byte
    // lead's bit 5 is clear).
    const __m256i n1q = _mm256_srli_epi16(_mm256_and_si256(n1, c3c), 2);
    const __m256i lo2 = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(b, 6), cc0), n1);
    const __m256i hi2 = _mm256_srli_epi16(_mm256_and_si256(b, c3c), 2);
    const __m256i lo3 = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(n1, 6), cc0), n2);
    const __m256i hi3 = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(b, 4), cf0), n1q);
    __m256i lo = _mm256_blendv_epi8(_mm256_blendv_epi8(b, lo2, lead), lo3, lead3);
    __m256i hi = _mm256_blendv_epi8(_mm256_blendv_epi8(zero, hi2, lead), hi3, lead3);
    // Of three bytes, a high byte 00 to 07 is overlong, D8 to DF a surrogate.
    const __m256i top = _mm256_and_si256(hi3, _mm256_set1_epi8(static_cast<char>(0xF8)));
    unsigned bad = static_cast<unsigned>(_mm256_movemask_epi8(
                       _mm256_or_si256(_mm256_cmpeq_epi8(top, zero), _mm256_cmpeq_epi8(top, cd8)))) &
                   (l3 & ~l4);
    unsigned take = ~cont & kWindow;
    if (l4 != 0) {
      // The plane (1 to 16 when valid) less one, from the lead's low
      // nibble: F5 and up, and the overlong forms, fall outside 0 to 15.
      const __m256i plane = _mm256_add_epi8(
          _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(b, 2), c3c),
                          _mm256_and_si256(_mm256_srli_epi16(n1, 4), c03)),
          _mm256_cmpeq_epi8(zero, zero));
      bad |= ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(plane, cf0), zero))) & l4;
      // D8 has the top two bits that the next byte's plane shifts in.
      const __m256i hiHigh = _mm256_or_si256(_mm256_srli_epi16(plane, 2), cd8);
      const __m256i loHigh =
          _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(plane, 6), cc0),
                                          _mm256_and_si256(_mm256_slli_epi16(n1, 2), c3c)),
                          _mm256_and_si256(_mm256_srli_epi16(n2, 4), c03));
      // The low surrogate at the second byte: the form of three bytes'
      // low byte, under DC.
      const __m256i second = _mm256_slli_si256(lead4, 1);
      lo = _mm256_blendv_epi8(_mm256_blendv_epi8(lo, loHigh, lead4), lo3, second);
      hi = _mm256_blendv_epi8(
          _mm256_blendv_epi8(hi, hiHigh, lead4),
          _mm256_or_si256(_mm256_and_si256(n1q, c03), _mm256_set1_epi8(static_cast<char>(0xDC))), second);
      take |= l4 << 1;
    }
    if ((cont & kWindow) != (expected & kWindow) || (shortLeads | bad) != 0) break;
    const TUnitPack& p0 = kUnitPacks[take & 0xFF];
    const TUnitPack& p1 = kUnitPacks[(take >> 8) & 0xFF];
    const TUnitPack& p2 = kUnitPacks[(take >> 16) & 0xFF];
    const TUnitPack& p3 = kUnitPacks[take >> 24];
    // Each half's first eight units, then its second eight.
    const __m256i first = _mm256_shuffle_epi8(
        _mm256_unpacklo_epi8(lo, hi),
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0.Shuffle))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2.Shuffle)), 1));
    const __m256i last = _mm256_shuffle_epi8(
        _mm256_unpackhi_epi8(lo, hi),
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p1.Shuffle))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p3.Shuffle)), 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(first));
    out += p0.Count;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(last));
    out += p1.Count;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(first, 1));
    out += p2.Count;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(last, 1));
    out += p3.Count;
    carried = claimed >> (16 + kHalf);
    i += 2 * kHalf;
  }
  // The portable form goes on from the next sequence's lead, past the
  // bytes the last step claimed (whose units it wrote), once they prove
  // to be continuation bytes.
  for (; carried != 0; carried >>= 1, ++i)
    if ((in[i] & 0xC0) != 0x80) NotUtf8();
  DecodeUpTo(in, i, n, n, out);
}

// The byte shuffle that packs four 4-byte lanes of 1- to 3-byte sequences
// (lane k 2 bytes or more: bit k of the index; 3 bytes: bit k + 4), and
// how many bytes it packs.
struct TLanePack {
  uint8_t Shuffle[16];
  uint8_t Length;
};

constexpr std::array<TLanePack, 256> MakeLanePacks() {
  std::array<TLanePack, 256> packs{};
  for (unsigned index = 0; index < 256; ++index) {
    TLanePack& p = packs[index];
    for (uint8_t& s : p.Shuffle) s = 0x80;  // zero
    unsigned at = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
      const unsigned length = 1 + ((index >> lane) & 1) + ((index >> (lane + 4)) & 1);
      for (unsigned b = 0; b < length; ++b) p.Shuffle[at++] = static_cast<uint8_t>(4 * lane + b);
    }
    p.Length = static_cast<uint8_t>(at);
  }
  return packs;
}

constexpr std::array<TLanePack, 256> kLanePacks = MakeLanePacks();

// 32 units of ASCII narrowed at a time; else 8 units laid out as 1 to 3
// bytes in 4-byte lanes and packed by a shuffle of each 128-bit half. A
// pair of surrogates takes its sequence's first three bytes in its first
// half's lane and the last (from the second half alone) in the second's,
// so a pair may span two steps. A half's 16-byte store runs at most 12
// bytes past its sequences, into room that the 24 units after them, still
// to come, take.
template <class Unit>
__attribute__((target("avx2"))) void EncodeAvx2(const Unit* in, size_t n, char* out) {
  const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
  const __m128i f800 = _mm_set1_epi16(static_cast<short>(0xF800)), d800 = _mm_set1_epi16(static_cast<short>(0xD800));
  const __m256i d7f = _mm256_set1_epi32(0x7F), d7ff = _mm256_set1_epi32(0x7FF), d3f = _mm256_set1_epi32(0x3F);
  const __m256i lead2 = _mm256_set1_epi32(0x80C0), lead3 = _mm256_set1_epi32(0x8080E0);
  size_t i = 0;
  unsigned carried = 0;  // 1: the unit here ends a pair the step before began
  // The last byte of the pair begun, or the error.
  const auto endPair = [&] {
    if ((static_cast<uint16_t>(in[i]) & 0xFC00) != 0xDC00) LoneSurrogate();
    *out++ = static_cast<char>(0x80 | (in[i++] & 0x3F));
    carried = 0;
  };
  while (i + 32 <= n) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 16));
    if (carried == 0 && _mm256_testz_si256(_mm256_or_si256(a, b), high)) {
      // packus works within 128-bit lanes: put the quarters back in order.
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
      out += 32;
      i += 32;
      continue;
    }
    const __m128i eight = _mm256_castsi256_si128(a);
    const __m256i u = _mm256_cvtepu16_epi32(eight);
    const __m256i last = _mm256_and_si256(u, d3f), mid = _mm256_and_si256(_mm256_srli_epi32(u, 6), d3f);
    // Little-endian lanes: the first byte of the sequence lowest.
    const __m256i two = _mm256_or_si256(lead2, _mm256_or_si256(_mm256_srli_epi32(u, 6), _mm256_slli_epi32(last, 8)));
    const __m256i three = _mm256_or_si256(
        lead3, _mm256_or_si256(_mm256_srli_epi32(u, 12),
                               _mm256_or_si256(_mm256_slli_epi32(mid, 8), _mm256_slli_epi32(last, 16))));
    const __m256i more = _mm256_cmpgt_epi32(u, d7f), most = _mm256_cmpgt_epi32(u, d7ff);
    __m256i v = _mm256_blendv_epi8(_mm256_blendv_epi8(u, two, more), three, most);
    auto m2 = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(more)));
    auto m3 = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(most)));
    if ((carried | static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(eight, f800), d800)))) != 0) {
      const __m256i fc00 = _mm256_set1_epi32(0xFC00);
      const __m256i firsts = _mm256_cmpeq_epi32(_mm256_and_si256(u, fc00), _mm256_set1_epi32(0xD800));
      const __m256i seconds = _mm256_cmpeq_epi32(_mm256_and_si256(u, fc00), _mm256_set1_epi32(0xDC00));
      const auto f = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(firsts)));
      const auto s = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(seconds)));
      // Each second half right after a first (the last first half's
      // second is the next step's to check).
      if (s != ((f << 1 | carried) & 0xFF)) {
        if (carried != 0) endPair();
        // Through a copy: out stays in a register.
        char* at = out;
        i = EncodeUpTo(in, i, i + 8, n, at);
        out = at;
        continue;
      }
      const __m256i next = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 1)));
      // The pair's code point, and its sequence's first three bytes.
      const __m256i cp =
          _mm256_sub_epi32(_mm256_add_epi32(_mm256_slli_epi32(u, 10), next), _mm256_set1_epi32(0x35FDC00));
      const __m256i begun = _mm256_or_si256(
          _mm256_or_si256(_mm256_set1_epi32(0x8080F0), _mm256_srli_epi32(cp, 18)),
          _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(cp, 4), _mm256_set1_epi32(0x3F00)),
                          _mm256_and_si256(_mm256_slli_epi32(cp, 10), _mm256_set1_epi32(0x3F0000))));
      v = _mm256_blendv_epi8(_mm256_blendv_epi8(v, begun, firsts), _mm256_or_si256(last, _mm256_set1_epi32(0x80)),
                             seconds);
      // A second half's lane has one byte.
      m2 &= ~s;
      m3 &= ~s;
      carried = f >> 7;
    }
    const TLanePack& p0 = kLanePacks[(m2 & 0xF) | (m3 & 0xF) << 4];
    const TLanePack& p1 = kLanePacks[m2 >> 4 | (m3 >> 4) << 4];
    const __m256i shuffle = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0.Shuffle))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1.Shuffle)), 1);
    const __m256i packed = _mm256_shuffle_epi8(v, shuffle);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    out += p0.Length;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(packed, 1));
    out += p1.Length;
    i += 8;
  }
  if (carried != 0) endPair();
  EncodeUpTo(in, i, n, n, out);
}

// AVX-512 with the byte and word compress of VBMI2: 1- to 3-byte sequences
// a vector at a time, in both directions.
#define TAVRIN_AVX512 "avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt"

__attribute__((target(TAVRIN_AVX512))) size_t UnitsOfUtf8Avx512(const uint8_t* in, size_t n) {
  size_t units = 0, i = 0;
  const __m512i c0 = _mm512_set1_epi8(static_cast<char>(0xC0)), c80 = _mm512_set1_epi8(static_cast<char>(0x80));
  const __m512i f0 = _mm512_set1_epi8(static_cast<char>(0xF0));
  for (; i + 64 <= n; i += 64) {
    const __m512i a = _mm512_loadu_si512(in + i);
    const uint64_t starts = _mm512_cmpneq_epi8_mask(_mm512_and_si512(a, c0), c80);
    const uint64_t fours = _mm512_cmpge_epu8_mask(a, f0);
    units += static_cast<size_t>(__builtin_popcountll(starts) + __builtin_popcountll(fours));
  }
  return units + UnitsOfUtf8Portable(in, i, n);
}

template <class Unit>
__attribute__((target(TAVRIN_AVX512))) size_t BytesOfUtf16Avx512(const Unit* in, size_t n) {
  size_t bytes = n, i = 0;
  const __m512i c80 = _mm512_set1_epi16(0x80), c800 = _mm512_set1_epi16(0x800);
  const __m512i f800 = _mm512_set1_epi16(static_cast<short>(0xF800));
  const __m512i d800 = _mm512_set1_epi16(static_cast<short>(0xD800));
  for (; i + 32 <= n; i += 32) {
    const __m512i a = _mm512_loadu_si512(in + i);
    const uint32_t more = _mm512_cmpge_epu16_mask(a, c80);
    const uint32_t most = _mm512_cmpge_epu16_mask(a, c800) & _mm512_cmpneq_epi16_mask(_mm512_and_si512(a, f800), d800);
    bytes += static_cast<size_t>(__builtin_popcount(more) + __builtin_popcount(most));
  }
  return bytes + BytesOfUtf16Portable(in, i, n) - (n - i);
}

inline uint64_t LowBits(unsigned count) { return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1; }

// 64 bytes at a time: the window of whole 1- to 3-byte sequences at the
// block's start is checked with masks (each lead claims exactly the
// continuation bytes after it), and the unit of each sequence is worked
// out at its lead and compressed out.
template <class Unit>
__attribute__((target(TAVRIN_AVX512))) void DecodeAvx512(const uint8_t* in, size_t n, Unit* out) {
  const __m512i c0 = _mm512_set1_epi8(static_cast<char>(0xC0)), c80 = _mm512_set1_epi8(static_cast<char>(0x80));
  const __m512i c2 = _mm512_set1_epi8(static_cast<char>(0xC2)), df = _mm512_set1_epi8(static_cast<char>(0xDF));
  const __m512i e0 = _mm512_set1_epi8(static_cast<char>(0xE0)), ed = _mm512_set1_epi8(static_cast<char>(0xED));
  const __m512i ef = _mm512_set1_epi8(static_cast<char>(0xEF)), a0 = _mm512_set1_epi8(static_cast<char>(0xA0));
  const __m512i one = _mm512_set_epi8(63, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45,
                                      44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25,
                                      24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3,
                                      2, 1);
  const __m512i w1f = _mm512_set1_epi16(0x1F), w0f = _mm512_set1_epi16(0x0F), w3f = _mm512_set1_epi16(0x3F);
  size_t i = 0;
  while (i + 64 <= n) {
    const __m512i b = _mm512_loadu_si512(in + i);
    const uint64_t high = _mm512_movepi8_mask(b);
    if (high == 0) {
      _mm512_storeu_si512(out, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(b)));
      _mm512_storeu_si512(out + 32, _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(b, 1)));
      out += 64;
      i += 64;
      continue;
    }
    const uint64_t cont = _mm512_cmpeq_epi8_mask(_mm512_and_si512(b, c0), c80);
    const uint64_t lead2 = _mm512_cmpge_epu8_mask(b, c2) & _mm512_cmple_epu8_mask(b, df);
    const uint64_t lead3 = _mm512_cmpge_epu8_mask(b, e0) & _mm512_cmple_epu8_mask(b, ef);
    // Anything else with the high bit (C0, C1, F0 and up) ends the window.
    const uint64_t other = high & ~cont & ~lead2 & ~lead3;
    unsigned m = other ? static_cast<unsigned>(__builtin_ctzll(other)) : 64;
    // A sequence cut by the window's end waits for the next block.
    if (m >= 1 && (((lead2 | lead3) >> (m - 1)) & 1)) m -= 1;
    else if (m >= 2 && ((lead3 >> (m - 2)) & 1)) m -= 2;
    const uint64_t window = LowBits(m);
    const uint64_t l2 = lead2 & window, l3 = lead3 & window;
    const uint64_t claimed = (l2 << 1) | (l3 << 1) | (l3 << 2);
    const uint64_t low = _mm512_cmplt_epu8_mask(b, a0);
    const uint64_t shortForm = (_mm512_cmpeq_epi8_mask(b, e0) & window) << 1 & low;
    const uint64_t surrogate = (_mm512_cmpeq_epi8_mask(b, ed) & window) << 1 & ~low;
    if (m == 0 || (claimed & ~window) != 0 || (cont & window) != claimed || (shortForm | surrogate) != 0) {
      // Not whole sequences of 1 to 3 bytes: the portable form takes it
      // (or names the error).
      i = DecodeUpTo(in, i, i + (m == 0 ? 1 : 64), n, out);
      continue;
    }
    const uint64_t starts = ~cont & window;
    const __m512i b1 = _mm512_permutexvar_epi8(one, b);
    const __m512i b2 = _mm512_permutexvar_epi8(one, b1);
    for (int half = 0; half < 2; ++half) {
      const __m512i x = _mm512_cvtepu8_epi16(half ? _mm512_extracti64x4_epi64(b, 1) : _mm512_castsi512_si256(b));
      const __m512i y = _mm512_and_si512(
          _mm512_cvtepu8_epi16(half ? _mm512_extracti64x4_epi64(b1, 1) : _mm512_castsi512_si256(b1)), w3f);
      const __m512i z = _mm512_and_si512(
          _mm512_cvtepu8_epi16(half ? _mm512_extracti64x4_epi64(b2, 1) : _mm512_castsi512_si256(b2)), w3f);
      const auto h2 = static_cast<__mmask32>(l2 >> (32 * half)), h3 = static_cast<__mmask32>(l3 >> (32 * half));
      __m512i v = _mm512_mask_mov_epi16(x, h2, _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(x, w1f), 6), y));
      v = _mm512_mask_mov_epi16(v, h3,
                                _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(x, w0f), 12),
                                                                _mm512_slli_epi16(y, 6)),
                                                z));
      const auto take = static_cast<__mmask32>(starts >> (32 * half));
      const auto count = static_cast<unsigned>(__builtin_popcount(take));
      _mm512_mask_storeu_epi16(out, static_cast<__mmask32>(LowBits(count)), _mm512_maskz_compress_epi16(take, v));
      out += count;
    }
    i += m;
  }
  DecodeUpTo(in, i, n, n, out);
}

// 32 units at a time: ASCII narrowed; the units before the first
// surrogate laid out as 1 to 3 bytes in 4-byte lanes, 16 at a time, and
// compressed; a surrogate (a pair, or an error) to the portable form.
template <class Unit>
__attribute__((target(TAVRIN_AVX512))) void EncodeAvx512(const Unit* in, size_t n, char* out) {
  const __m512i w80 = _mm512_set1_epi16(0x80), f800 = _mm512_set1_epi16(static_cast<short>(0xF800));
  const __m512i d800 = _mm512_set1_epi16(static_cast<short>(0xD800));
  const __m512i d80 = _mm512_set1_epi32(0x80), d800d = _mm512_set1_epi32(0x800), d3f = _mm512_set1_epi32(0x3F);
  const __m512i lead2 = _mm512_set1_epi32(0x80C0), lead3 = _mm512_set1_epi32(0x8080E0);
  size_t i = 0;
  while (i + 32 <= n) {
    const __m512i a = _mm512_loadu_si512(in + i);
    if (_mm512_cmpge_epu16_mask(a, w80) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_cvtepi16_epi8(a));
      out += 32;
      i += 32;
      continue;
    }
    const uint32_t surrogates = _mm512_cmpeq_epi16_mask(_mm512_and_si512(a, f800), d800);
    const unsigned m = surrogates ? static_cast<unsigned>(__builtin_ctz(surrogates)) : 32;
    if (m == 0) {
      i = EncodeUpTo(in, i, i + 1, n, out);
      continue;
    }
    for (unsigned half = 0; half < 2 && 16 * half < m; ++half) {
      const __m512i u = _mm512_cvtepu16_epi32(half ? _mm512_extracti64x4_epi64(a, 1) : _mm512_castsi512_si256(a));
      const __m512i last = _mm512_and_si512(u, d3f), mid = _mm512_and_si512(_mm512_srli_epi32(u, 6), d3f);
      // Little-endian lanes: the first byte of the sequence lowest.
      const __m512i two = _mm512_or_si512(lead2, _mm512_or_si512(_mm512_srli_epi32(u, 6), _mm512_slli_epi32(last, 8)));
      const __m512i three = _mm512_or_si512(
          lead3, _mm512_or_si512(_mm512_srli_epi32(u, 12),
                                 _mm512_or_si512(_mm512_slli_epi32(mid, 8), _mm512_slli_epi32(last, 16))));
      __m512i v = _mm512_mask_mov_epi32(u, _mm512_cmpge_epu32_mask(u, d80), two);
      v = _mm512_mask_mov_epi32(v, _mm512_cmpge_epu32_mask(u, d800d), three);
      // A sequence's bytes past the first are never zero; its first byte
      // is taken even when it is (U+0000).
      const unsigned lanes = m - 16 * half < 16 ? m - 16 * half : 16;
      const uint64_t take = (_mm512_test_epi8_mask(v, v) | 0x1111111111111111u) & LowBits(4 * lanes);
      const auto count = static_cast<unsigned>(__builtin_popcountll(take));
      _mm512_mask_storeu_epi8(out, LowBits(count), _mm512_maskz_compress_epi8(take, v));
      out += count;
    }
    i += m;
  }
  EncodeUpTo(in, i, n, n, out);
}
#endif

// The forms of one path.
template <class Unit>
struct TConverters {
  size_t (*UnitsOfUtf8)(const uint8_t*, size_t);
  // Into out up to end, which the count sized.
  void (*Decode)(const uint8_t*, size_t, Unit*, Unit*);
  size_t (*BytesOfUtf16)(const Unit*, size_t);
  void (*Encode)(const Unit*, size_t, char*);
};

size_t UnitsOfUtf8All(const uint8_t* in, size_t n) { return UnitsOfUtf8Portable(in, 0, n); }
// A form that never writes past its units needs no end.
template <class Unit, void (*Form)(const uint8_t*, size_t, Unit*)>
void Unbounded(const uint8_t* in, size_t n, Unit* out, Unit*) {
  Form(in, n, out);
}
template <class Unit>
size_t BytesOfUtf16All(const Unit* in, size_t n) {
  return BytesOfUtf16Portable(in, 0, n);
}

#ifdef TAVRIN_X86
// The AVX-512 forms need VBMI2's compress too; a CPU without it keeps AVX2's.
bool HasVbmi2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512vbmi2");
}
#endif

template <class Unit>
TConverters<Unit> ConvertersOf(TTextPath path) {
  switch (path) {
#ifdef TAVRIN_X86
    case TTextPath::Avx512:
      if (HasVbmi2())
        return {UnitsOfUtf8Avx512, Unbounded<Unit, DecodeAvx512<Unit>>, BytesOfUtf16Avx512<Unit>, EncodeAvx512<Unit>};
      [[fallthrough]];
    case TTextPath::Avx2:
      return {UnitsOfUtf8Avx2, DecodeAvx2<Unit>, BytesOfUtf16Avx2<Unit>, EncodeAvx2<Unit>};
    case TTextPath::Sse2:
      return {UnitsOfUtf8Sse2, Unbounded<Unit, DecodeSse2<Unit>>, BytesOfUtf16Sse2<Unit>, EncodeSse2<Unit>};
#endif
    default:
      return {UnitsOfUtf8All, Unbounded<Unit, DecodePortable<Unit>>, BytesOfUtf16All<Unit>, EncodePortable<Unit>};
  }
}

template <class Unit>
const TConverters<Unit>& BestConverters() {
  static const TConverters<Unit> best = ConvertersOf<Unit>(BestTextPath());
  return best;
}

// A string of n units written by write(out), never filled with zeros
// first. What write throws must not leave the string's own call.
template <class String, class Write>
String Written(size_t n, Write write) {
  using Char = typename String::value_type;
  String out;
  std::exception_ptr failed;
  // n, not the count the call passes on: GCC 12's library may pass on
  // the larger room it made.
  out.resize_and_overwrite(n, [&](Char* p, size_t) {
    try {
      write(p);
    } catch (...) {
      failed = std::current_exception();
      return size_t{0};
    }
    return n;
  });
  if (failed) std::rethrow_exception(failed);
  return out;
}

// A large text is converted in parts, one for each thread: each counted,
// then written at its place. A part begins where a sequence (or a pair)
// begins, so that valid text is valid in every part and the parts' errors
// are the whole text's.
constexpr size_t kPartsFrom = 1 << 20;  // units of input

template <class In, class Inside>
std::vector<size_t> PartEdges(const In* in, size_t n, Inside inside) {
  const size_t parts = n < kPartsFrom ? 1 : RoadWorkers().Threads();
  std::vector<size_t> edges{0};
  for (size_t i = 1; i < parts; ++i) {
    size_t e = std::max(n / parts * i, edges.back());
    while (e < n && inside(in[e])) ++e;
    edges.push_back(e);
  }
  edges.push_back(n);
  return edges;
}

// Where each part's output begins, from the count of each, and the whole
// count last.
template <class Count>
std::vector<size_t> PartPlaces(const std::vector<size_t>& edges, Count count) {
  const size_t parts = edges.size() - 1;
  std::vector<size_t> at(parts + 1, 0);
  RoadWorkers().Run(parts, [&](size_t i) { at[i + 1] = count(edges[i], edges[i + 1]); });
  for (size_t i = 0; i < parts; ++i) at[i + 1] += at[i];
  return at;
}

// Writes each part at its place; its pages are made at once where the
// system can, by the part's own thread: a large text's first touch of each
// page is most of its conversion.
template <class Char, class Write>
void WriteParts(Char* out, const std::vector<size_t>& at, Write write) {
  const size_t parts = at.size() - 1;
  RoadWorkers().Run(parts, [&](size_t i) {
    const size_t bytes = (at[i + 1] - at[i]) * sizeof(Char);
    if (bytes >= (1u << 20)) PrepareToFill(out + at[i], bytes, parts == 1);
    write(i);
  });
}

bool IsContinuation(uint8_t c) { return (c & 0xC0) == 0x80; }
template <class Unit>
bool IsLowSurrogate(Unit u) {
  return (static_cast<uint16_t>(u) & 0xFC00) == 0xDC00;
}

template <class Unit>
void DecodeInParts(const uint8_t* in, const TConverters<Unit>& with, Unit* out,
                   const std::vector<size_t>& edges, const std::vector<size_t>& at) {
  WriteParts(out, at, [&](size_t i) {
    with.Decode(in + edges[i], edges[i + 1] - edges[i], out + at[i], out + at[i + 1]);
  });
}

template <class Unit>
std::basic_string<Unit> Decode(std::string_view utf8, const TConverters<Unit>& with) {
  const auto* in = reinterpret_cast<const uint8_t*>(utf8.data());
  const std::vector<size_t> edges = PartEdges(in, utf8.size(), IsContinuation);
  const std::vector<size_t> at =
      PartPlaces(edges, [&](size_t from, size_t to) { return with.UnitsOfUtf8(in + from, to - from); });
  return Written<std::basic_string<Unit>>(at.back(), [&](Unit* out) { DecodeInParts(in, with, out, edges, at); });
}

template <class String, class Unit>
String Encode(const Unit* utf16, size_t length, const TConverters<Unit>& with) {
  const std::vector<size_t> edges = PartEdges(utf16, length, IsLowSurrogate<Unit>);
  const std::vector<size_t> at =
      PartPlaces(edges, [&](size_t from, size_t to) { return with.BytesOfUtf16(utf16 + from, to - from); });
  return Written<String>(at.back(), [&](char* out) {
    WriteParts(out, at, [&](size_t i) { with.Encode(utf16 + edges[i], edges[i + 1] - edges[i], out + at[i]); });
  });
}

}  // namespace

template <Utf16Unit Unit>
std::basic_string<Unit> Utf16OfUtf8(std::string_view utf8) {
  return Decode(utf8, BestConverters<Unit>());
}

template <Utf16Unit Unit>
std::basic_string<Unit> Utf16OfUtf8(std::string_view utf8, TTextPath path) {
  return Decode(utf8, ConvertersOf<Unit>(path));
}

template <class String, Utf16Unit Unit>
String Utf8OfUtf16(const Unit* utf16, size_t length) {
  return Encode<String>(utf16, length, BestConverters<Unit>());
}

template <class String, Utf16Unit Unit>
String Utf8OfUtf16(const Unit* utf16, size_t length, TTextPath path) {
  return Encode<String>(utf16, length, ConvertersOf<Unit>(path));
}

template <Utf16Unit Unit>
void Utf16OfUtf8Into(std::string_view utf8, const std::function<Unit*(size_t)>& room) {
  const TConverters<Unit>& with = BestConverters<Unit>();
  const auto* in = reinterpret_cast<const uint8_t*>(utf8.data());
  const std::vector<size_t> edges = PartEdges(in, utf8.size(), IsContinuation);
  const std::vector<size_t> at =
      PartPlaces(edges, [&](size_t from, size_t to) { return with.UnitsOfUtf8(in + from, to - from); });
  DecodeInParts(in, with, room(at.back()), edges, at);
}

template std::u16string Utf16OfUtf8<char16_t>(std::string_view);
template std::u16string Utf16OfUtf8<char16_t>(std::string_view, TTextPath);
template std::string Utf8OfUtf16<std::string, char16_t>(const char16_t*, size_t);
template std::string Utf8OfUtf16<std::string, char16_t>(const char16_t*, size_t, TTextPath);
template TSecretString Utf8OfUtf16<TSecretString, char16_t>(const char16_t*, size_t);
template void Utf16OfUtf8Into<char16_t>(std::string_view, const std::function<char16_t*(size_t)>&);
#if WCHAR_MAX == 0xFFFF
template std::wstring Utf16OfUtf8<wchar_t>(std::string_view);
template std::wstring Utf16OfUtf8<wchar_t>(std::string_view, TTextPath);
template std::string Utf8OfUtf16<std::string, wchar_t>(const wchar_t*, size_t);
template std::string Utf8OfUtf16<std::string, wchar_t>(const wchar_t*, size_t, TTextPath);
template TSecretString Utf8OfUtf16<TSecretString, wchar_t>(const wchar_t*, size_t);
template void Utf16OfUtf8Into<wchar_t>(std::string_view, const std::function<wchar_t*(size_t)>&);
#endif

}  // namespace tavrin
