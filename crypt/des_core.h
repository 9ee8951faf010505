// Internal fast paths of the block transform. Both are bit-identical to the
// bit-by-bit method; the tests hold them to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypt.h"

namespace tavrin::des {

uint64_t InitialPermute(uint64_t x);
uint64_t FinalPermute(uint64_t x);

// 16 rounds over the halves (l, r) as they come from the initial
// permutation; leaves the pre-output halves swapped back into (l, r).
void Rounds16(uint32_t& l, uint32_t& r, const TFastSchedule& s);

// The widths of the bit-sliced kernel, narrowest first.
enum class TSlicePath { Portable, Sse2, Avx2, Avx512 };

bool SlicePathSupported(TSlicePath path);
// The widest path this CPU runs, chosen once.
TSlicePath BestSlicePath();
const char* SlicePathName(TSlicePath path);

// Three passes over many blocks at once, bit-sliced: every 8-byte block of
// `data` (count of them) in place, with the best path and narrower ones for
// what it leaves. Returns the number of blocks done; the caller handles the
// rest one by one.
size_t ProcessBlocksSliced(uint8_t* data, size_t count, const uint8_t expand[48],
                           const uint64_t subkeys[16]);
// The same with one path only (which the CPU must support).
size_t ProcessBlocksSliced(uint8_t* data, size_t count, const uint8_t expand[48],
                           const uint64_t subkeys[16], TSlicePath path);

// One kernel each; only through the dispatcher above.
size_t ProcessSlicedPortable(uint8_t*, size_t, const uint8_t[48], const uint64_t[16]);
size_t ProcessSlicedSse2(uint8_t*, size_t, const uint8_t[48], const uint64_t[16]);
size_t ProcessSlicedAvx2(uint8_t*, size_t, const uint8_t[48], const uint64_t[16]);
size_t ProcessSlicedAvx512(uint8_t*, size_t, const uint8_t[48], const uint64_t[16]);

inline uint64_t LoadBigEndian(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

inline void StoreBigEndian(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

}  // namespace tavrin::des
