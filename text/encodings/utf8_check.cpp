// Whether bytes are well-formed UTF-8: the portable form, and a vector form
// that checks 32 bytes at a time by the lead and continuation classes of
// each byte pair (a byte, the one before it and the two before that).
#include "text/text_payload.h"

#include <cstdint>
#include <cstring>

#include "text/text_paths.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define TAVRIN_X86 1
#endif

namespace tavrin {
namespace {

bool Utf8Portable(const unsigned char* p, const unsigned char* end) {
  while (p < end) {
    // Eight ASCII bytes at a time: most text is mostly ASCII.
    uint64_t word;
    if (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080u) == 0)) {
      p += 8;
      continue;
    }
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    // The lead byte fixes the length and the range of the second byte.
    int more;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
      return false;
    }
    if (end - p <= more || p[1] < low || p[1] > high) return false;
    for (int i = 2; i <= more; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    p += more + 1;
  }
  return true;
}

#ifdef TAVRIN_X86
// What a pair of bytes (the one before, this one) can be wrong by; a pair
// is wrong when all three of its lookups (the first byte's high and low
// half, the second byte's high half) share a bit.
enum : uint8_t {
  kTooShort = 1 << 0,    // a lead, then no continuation
  kTooLong = 1 << 1,     // ASCII, then a continuation
  kOverlong3 = 1 << 2,   // E0 80-9F
  kTooLarge = 1 << 3,    // F4 90-BF, F5-FF and continuations
  kSurrogate = 1 << 4,   // ED A0-BF
  kOverlong2 = 1 << 5,   // C0-C1 and a continuation
  kTooLarge1000 = 1 << 6,  // F5-FF 80-8F
  kOverlong4 = 1 << 6,   // F0 80-8F
  kTwoConts = 1 << 7,    // two continuations: right only after a lead of 3 or 4
  kCarry = kTooShort | kTooLong | kTwoConts,
};

__attribute__((target("avx2"))) inline __m256i Table16(const uint8_t (&t)[16]) {
  const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  return _mm256_broadcastsi128_si256(half);
}

constexpr uint8_t kFirstHigh[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
constexpr uint8_t kFirstLow[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,
    kCarry | kOverlong2,
    kCarry,
    kCarry,
    kCarry | kTooLarge,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000};
constexpr uint8_t kSecondHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort};

// The bytes of cur moved on by n, the last n of prev coming in before them.
template <int N>
__attribute__((target("avx2"))) inline __m256i Before(__m256i cur, __m256i prev) {
  return _mm256_alignr_epi8(cur, _mm256_permute2x128_si256(prev, cur, 0x21), 16 - N);
}

struct TUtf8State {
  __m256i Prev, Error, Cut;
};

__attribute__((target("avx2"))) inline void Utf8Block(TUtf8State& s, __m256i cur) {
  if (_mm256_movemask_epi8(cur) == 0) {
    s.Error = _mm256_or_si256(s.Error, s.Cut);  // a sequence cut by ASCII
    s.Prev = cur;
    s.Cut = _mm256_setzero_si256();
    return;
  }
  const __m256i firstHigh = Table16(kFirstHigh), firstLow = Table16(kFirstLow), secondHigh = Table16(kSecondHigh);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i prev1 = Before<1>(cur, s.Prev);
  const __m256i lookups = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(firstHigh, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
                       _mm256_shuffle_epi8(firstLow, _mm256_and_si256(prev1, nibble))),
      _mm256_shuffle_epi8(secondHigh, _mm256_and_si256(_mm256_srli_epi16(cur, 4), nibble)));
  // Two continuations in a row are right only two or three bytes after a
  // lead of three or four, and there they must be.
  const __m256i prev2 = Before<2>(cur, s.Prev), prev3 = Before<3>(cur, s.Prev);
  const __m256i must = _mm256_or_si256(_mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80))),
                                       _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80))));
  const __m256i must80 = _mm256_and_si256(must, _mm256_set1_epi8(static_cast<char>(0x80)));
  s.Error = _mm256_or_si256(s.Error, _mm256_xor_si256(must80, lookups));
  // A lead of 2, 3 or 4 bytes among the block's last 1, 2 or 3 bytes.
  const __m256i lastLeads = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  s.Cut = _mm256_subs_epu8(cur, lastLeads);
  s.Prev = cur;
}

__attribute__((target("avx2"))) bool Utf8Avx2(const unsigned char* p, const unsigned char* end) {
  TUtf8State s{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  for (; end - p >= 32; p += 32) Utf8Block(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  if (p < end) {
    // The rest, padded with zeros (ASCII): a sequence cut at the end shows.
    unsigned char last[32] = {};
    std::memcpy(last, p, static_cast<size_t>(end - p));
    Utf8Block(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last)));
  }
  const __m256i error = _mm256_or_si256(s.Error, s.Cut);
  return _mm256_testz_si256(error, error) != 0;
}
#endif

using TCheck = bool (*)(const unsigned char*, const unsigned char*);

TCheck CheckOf(TTextPath path) {
#ifdef TAVRIN_X86
  if (path == TTextPath::Avx2 || path == TTextPath::Avx512) return Utf8Avx2;
#else
  (void)path;
#endif
  return Utf8Portable;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  static const TCheck best = CheckOf(BestTextPath());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  return best(p, p + text.size());
}

bool IsUtf8(std::string_view text, TTextPath path) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  return CheckOf(path)(p, p + text.size());
}

}  // namespace tavrin
