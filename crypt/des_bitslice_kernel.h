// The bit-sliced triple-DES kernel, generic in its word: 64 blocks per
// 64-bit lane, one word per bit position, so the permutations are free and
// the salted expansion is a choice of which word feeds which S-box input.
// Each translation unit that includes this header builds one width for one
// instruction set; everything here has internal linkage, so no code built
// for a wider instruction set can stand in for another unit's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "des_tables.h"

namespace tavrin::des {
namespace {

#include "sbox_circuits.inc"

// Blocks are loaded as they lie in memory, eight bytes to a lane in the
// machine's byte order; the word holding DES bit s (0-based, first bit
// first) after transposition is this one.
constexpr int KernelRow(int s) {
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? s ^ 7 : s ^ 63;
}

// In place, in every 64-bit lane at once: afterwards bit j of a[i] is
// what bit i of a[j] was.
template <class W>
void Transpose64(W a[64]) {
  uint64_t m = 0x00000000FFFFFFFFull;
  for (int j = 32; j != 0; j >>= 1, m ^= m << j) {
    for (int k = 0; k < 64; k = ((k | j) + 1) & ~j) {
      const W t = ((a[k] >> j) ^ a[k | j]) & m;
      a[k | j] ^= t;
      a[k] ^= t << j;
    }
  }
}

// kLanes64 lanes of 64 bits: the word of one bit position of 64 * kLanes64 blocks.
template <int kLanes64>
struct TSliceWord {
  typedef uint64_t Type __attribute__((vector_size(8 * kLanes64)));
};

template <class W>
struct TSliceKey {
  W mask[16][48];   // all ones where the round key bit is set
  uint8_t in[48];   // 0-based right-half bit feeding expansion position k
  uint8_t out[32];  // 0-based right-half bit receiving S-box output bit q
};

template <class W>
__attribute__((noinline)) void SliceRounds(W* l, W* r, const TSliceKey<W>& k) {
  for (int round = 0; round < 16; ++round) {
    const W* m = k.mask[round];
    const uint8_t* e = k.in;
    const uint8_t* o = k.out;
#define TAVRIN_SBOX(n)                                                                   \
  S##n(r[e[6 * (n - 1)]] ^ m[6 * (n - 1)], r[e[6 * (n - 1) + 1]] ^ m[6 * (n - 1) + 1], \
       r[e[6 * (n - 1) + 2]] ^ m[6 * (n - 1) + 2],                                    \
       r[e[6 * (n - 1) + 3]] ^ m[6 * (n - 1) + 3],                                    \
       r[e[6 * (n - 1) + 4]] ^ m[6 * (n - 1) + 4],                                    \
       r[e[6 * (n - 1) + 5]] ^ m[6 * (n - 1) + 5], l[o[4 * (n - 1)]],                 \
       l[o[4 * (n - 1) + 1]], l[o[4 * (n - 1) + 2]], l[o[4 * (n - 1) + 3]])
    TAVRIN_SBOX(1);
    TAVRIN_SBOX(2);
    TAVRIN_SBOX(3);
    TAVRIN_SBOX(4);
    TAVRIN_SBOX(5);
    TAVRIN_SBOX(6);
    TAVRIN_SBOX(7);
    TAVRIN_SBOX(8);
#undef TAVRIN_SBOX
    W* t = l;
    l = r;
    r = t;
  }
}

// Three passes over `count` blocks in place, 64 * kLanes64 at a time;
// returns how many were done (the rest is the caller's).
template <int kLanes64>
size_t ProcessSliced(uint8_t* data, size_t count, const uint8_t expand[48],
                     const uint64_t subkeys[16]) {
  using W = typename TSliceWord<kLanes64>::Type;
  constexpr size_t kBlocks = 64 * kLanes64;
  const size_t batches = count / kBlocks;
  if (batches == 0) return 0;

  static_assert(sizeof(W) == 8 * kLanes64, "one 64-bit lane per 64 blocks");
  TSliceKey<W> key;
  for (int r = 0; r < 16; ++r)
    for (int j = 0; j < 48; ++j) {
      const bool bit = (subkeys[r] >> (63 - j)) & 1;
      key.mask[r][j] = bit ? ~W{} : W{};
    }
  for (int j = 0; j < 48; ++j) key.in[j] = static_cast<uint8_t>(expand[j] - 1);
  for (int i = 0; i < 32; ++i) key.out[kPermutation[i] - 1] = static_cast<uint8_t>(i);

  for (size_t b = 0; b < batches; ++b) {
    uint8_t* base = data + b * kBlocks * 8;
    // Lane e of rows[i] is block kLanes64 i + e: one plain load a row, no
    // byte swapping. Transposed, word KernelRow(s) holds DES bit s of every block.
    W rows[64];
    std::memcpy(rows, base, sizeof rows);
    Transpose64(rows);
    W left[32], right[32];
    for (int i = 0; i < 32; ++i) {
      left[i] = rows[KernelRow(kInitialPermutation[i] - 1)];
      right[i] = rows[KernelRow(kInitialPermutation[32 + i] - 1)];
    }
    // The final and initial permutations between passes cancel out.
    W* l = left;
    W* r = right;
    for (int pass = 0; pass < 3; ++pass) {
      SliceRounds(l, r, key);  // 16 rounds: an even number of swaps
      W* t = l;
      l = r;
      r = t;
    }
    for (int s = 0; s < 64; ++s) {
      const int bit = kFinalPermutation[s] - 1;
      rows[KernelRow(s)] = bit < 32 ? l[bit] : r[bit - 32];
    }
    Transpose64(rows);
    std::memcpy(base, rows, sizeof rows);
  }
  return batches * kBlocks;
}

}  // namespace
}  // namespace tavrin::des
