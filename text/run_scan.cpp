// Packing's scan for 0xFF bytes and the starts of runs, a vector of bytes
// at a time: in text, both are rare, and each byte passed is a literal.
#include "text/run_scan.h"

#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
// Both NextPackStop overloads pick a scan by CPU path and call it through a pointer. A vector scan
// passes over whole vectors that hold no stop, then hands the remainder down: AVX-512 to SSE2,
// SSE2 and AVX2 to the byte loop. Each gives the same index for the same input, so the path
// affects speed only.
#define TAVRIN_X86 1
#endif

namespace tavrin {
namespace {

size_t StopPortable(const char* p, size_t i, size_t to, size_t n) {
  // The bound i + 4 < n comes before the reads ahead, which may pass to but not n; within four
  // bytes of n only 0xFF can stop the scan.
  for (; i < to; ++i)
    if (static_cast<uint8_t>(p[i]) == 0xFF ||
        (i + 4 < n && p[i + 1] == p[i] && p[i + 2] == p[i] && p[i + 3] == p[i] && p[i + 4] == p[i]))
      return i;
  return to;
}

#ifdef TAVRIN_X86
// Each form compares a vector of bytes with the ones 1 to 4 bytes on, where
// those lie inside the text, and leaves the rest to the portable form.
__attribute__((target("sse2"))) size_t StopSse2(const char* p, size_t i, size_t to, size_t n) {
  const __m128i ff = _mm_set1_epi8(-1);
  // The load at i + 4 reads up to p[i + 19], hence i + 20 <= n; i + 16 <= to keeps a hit below to.
  for (; i + 16 <= to && i + 20 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i same = _mm_cmpeq_epi8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1)));
    for (int k = 2; k <= 4; ++k)
      same = _mm_and_si128(same, _mm_cmpeq_epi8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k))));
    const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(same, _mm_cmpeq_epi8(a, ff))));
    // The lowest set bit is the earliest stop: for "abbbbbc" at i only bit 1 comes from the run,
    // giving i + 1. The zero test must come first, as __builtin_ctz is undefined for 0.
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  return StopPortable(p, i, to, n);
}

__attribute__((target("avx2"))) size_t StopAvx2(const char* p, size_t i, size_t to, size_t n) {
  const __m256i ff = _mm256_set1_epi8(-1);
  for (; i + 32 <= to && i + 36 <= n; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    __m256i same = _mm256_cmpeq_epi8(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1)));
    for (int k = 2; k <= 4; ++k)
      same = _mm256_and_si256(same,
                              _mm256_cmpeq_epi8(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + k))));
    const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(same, _mm256_cmpeq_epi8(a, ff))));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  return StopPortable(p, i, to, n);
}

__attribute__((target("avx512f,avx512bw"))) size_t StopAvx512(const char* p, size_t i, size_t to, size_t n) {
  const __m512i ff = _mm512_set1_epi8(-1);
  for (; i + 64 <= to && i + 68 <= n; i += 64) {
    const __m512i a = _mm512_loadu_si512(p + i);
    __mmask64 same = _mm512_cmpeq_epi8_mask(a, _mm512_loadu_si512(p + i + 1));
    // The mask carries the earlier matches forward, so a bit survives only if all four comparisons
    // held.
    for (int k = 2; k <= 4; ++k) same = _mm512_mask_cmpeq_epi8_mask(same, a, _mm512_loadu_si512(p + i + k));
    const uint64_t mask = same | _mm512_cmpeq_epi8_mask(a, ff);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctzll(mask));
  }
  return StopSse2(p, i, to, n);
}
#endif

using TStop = size_t (*)(const char*, size_t, size_t, size_t);

TStop StopOf(TTextPath path) {
  switch (path) {
#ifdef TAVRIN_X86
    case TTextPath::Avx512:
      return StopAvx512;
    case TTextPath::Avx2:
      return StopAvx2;
    case TTextPath::Sse2:
      return StopSse2;
#endif
    default:
      return StopPortable;
  }
}

}  // namespace

size_t NextPackStop(const char* p, size_t from, size_t to, size_t n) {
  // Chosen on the first call and kept; initialisation of a local static is thread-safe.
  static const TStop best = StopOf(BestTextPath());
  return best(p, from, to, n);
}

size_t NextPackStop(const char* p, size_t from, size_t to, size_t n, TTextPath path) {
  return StopOf(path)(p, from, to, n);
}

}  // namespace tavrin
