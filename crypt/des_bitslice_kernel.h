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

#ifdef __AVX512F__
#include <immintrin.h>
#endif

namespace tavrin::des {
namespace {

// kLanes64 lanes of 64 bits: the word of one bit position of 64 * kLanes64 blocks.
template <int kLanes64>
struct TSliceWord {
  typedef uint64_t Type __attribute__((vector_size(8 * kLanes64)));
};

// A three-input lookup: bit 4a + 2b + c of kImm, in every bit position.
// Built of and/or/not where no instruction does it; the lookup circuits
// are proved on every machine through this form.
template <int kImm, class W>
inline W Lookup3(W a, W b, W c) {
  W r = a ^ a;
  for (int k = 0; k < 8; ++k)
    if (kImm >> k & 1) r |= (k & 4 ? a : ~a) & (k & 2 ? b : ~b) & (k & 1 ? c : ~c);
  return r;
}

#ifdef __AVX512F__
template <int kImm>
inline TSliceWord<8>::Type Lookup3(TSliceWord<8>::Type a, TSliceWord<8>::Type b,
                                   TSliceWord<8>::Type c) {
  return reinterpret_cast<TSliceWord<8>::Type>(_mm512_ternarylogic_epi64(
      reinterpret_cast<__m512i>(a), reinterpret_cast<__m512i>(b), reinterpret_cast<__m512i>(c), kImm));
}
#endif

#include "sbox_circuits.inc"

// The circuits a kernel runs: two-input gates (and-not is one instruction
// from SSE2 on), or three-input lookups where the CPU has them.
enum class TGates { TwoInput, Lookups };

// Blocks are loaded as they lie in memory, eight bytes to a lane in the
// machine's byte order; the word holding DES bit s (0-based, first bit
// first) after transposition is this one.
constexpr int KernelRow(int s) {
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? s ^ 7 : s ^ 63;
}

// The halves of each 2j-bit field exchanged between two rows: bit i + j of
// lo with bit i of hi, in every field.
template <int kJ, class W>
inline void SwapFields(W& lo, W& hi) {
  constexpr uint64_t kMask = kJ == 32   ? 0x00000000FFFFFFFFull
                             : kJ == 16 ? 0x0000FFFF0000FFFFull
                             : kJ == 8  ? 0x00FF00FF00FF00FFull
                             : kJ == 4  ? 0x0F0F0F0F0F0F0F0Full
                             : kJ == 2  ? 0x3333333333333333ull
                                        : 0x5555555555555555ull;
  const W t = ((lo >> kJ) ^ hi) & kMask;
  hi ^= t;
  lo ^= t << kJ;
}

// Three stages of the transposition (fields of 8j, 4j and 2j bits) on the
// eight rows base + j t, held in registers: a stage a pass over the rows
// in memory cost a fifth of the cipher's time.
template <int kJ, class W>
inline void TransposeThree(W a[64], int base) {
  W v[8];
  for (int t = 0; t < 8; ++t) v[t] = a[base + kJ * t];
  for (int t = 0; t < 4; ++t) SwapFields<4 * kJ>(v[t], v[t + 4]);
  for (int t : {0, 1, 4, 5}) SwapFields<2 * kJ>(v[t], v[t + 2]);
  for (int t : {0, 2, 4, 6}) SwapFields<kJ>(v[t], v[t + 1]);
  for (int t = 0; t < 8; ++t) a[base + kJ * t] = v[t];
}

// In place, in every 64-bit lane at once: afterwards bit j of a[i] is
// what bit i of a[j] was. (The stages commute: each exchanges one bit of
// the row's index with the same bit of the column's.)
template <class W>
void Transpose64(W a[64]) {
  for (int base = 0; base < 8; ++base) TransposeThree<8>(a, base);
  for (int base = 0; base < 64; base += 8) TransposeThree<1>(a, base);
}

template <class W>
struct TSliceKey {
  W mask[16][48];   // all ones where the round key bit is set
  // Byte offsets of the right-half word feeding expansion position k (the
  // expansion is salted), so a round adds no index arithmetic.
  uint32_t in[48];
};

// The left-half word receiving S-box output bit q: the permutation is
// fixed, so these are constants and cost a round no load.
constexpr auto kOutputWord = [] {
  struct {
    uint8_t word[32];
  } w{};
  for (int i = 0; i < 32; ++i) w.word[kPermutation[i] - 1] = static_cast<uint8_t>(i);
  return w;
}();

// The word `offset` bytes into a half.
template <class W>
inline W& At(W* half, uint32_t offset) {
  return *reinterpret_cast<W*>(reinterpret_cast<char*>(half) + offset);
}

template <TGates kGates, class W>
__attribute__((noinline)) void SliceRounds(W* l, W* r, const TSliceKey<W>& k) {
  for (int round = 0; round < 16; ++round) {
    const W* m = k.mask[round];
    const uint32_t* e = k.in;
    constexpr const uint8_t* o = kOutputWord.word;
#define TAVRIN_SBOX(n)                                                                   \
  if constexpr (kGates == TGates::Lookups)                                               \
    TAVRIN_SBOX_WITH(L##n, n);                                                          \
  else                                                                                   \
    TAVRIN_SBOX_WITH(S##n, n)
#define TAVRIN_SBOX_WITH(f, n)                                                           \
  f(At(r, e[6 * (n - 1)]) ^ m[6 * (n - 1)], At(r, e[6 * (n - 1) + 1]) ^ m[6 * (n - 1) + 1], \
       At(r, e[6 * (n - 1) + 2]) ^ m[6 * (n - 1) + 2],                                    \
       At(r, e[6 * (n - 1) + 3]) ^ m[6 * (n - 1) + 3],                                    \
       At(r, e[6 * (n - 1) + 4]) ^ m[6 * (n - 1) + 4],                                    \
       At(r, e[6 * (n - 1) + 5]) ^ m[6 * (n - 1) + 5], l[o[4 * (n - 1)]],                 \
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
#undef TAVRIN_SBOX_WITH
    W* t = l;
    l = r;
    r = t;
  }
}

// Three passes over `count` blocks in place, 64 * kLanes64 at a time;
// returns how many were done (the rest is the caller's).
template <int kLanes64, TGates kGates = TGates::TwoInput>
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
  for (int j = 0; j < 48; ++j) key.in[j] = static_cast<uint32_t>((expand[j] - 1) * sizeof(W));

  for (size_t b = 0; b < batches; ++b) {
    uint8_t* base = data + b * kBlocks * 8;
    // Lane e of rows[i] is block kLanes64 i + e: one plain load a row, no
    // byte swapping. Transposed, word KernelRow(s) holds DES bit s of every block.
    W rows[64];
    // A row at a time: one vector load each, where a copy of the whole
    // batch became a string instruction slow to start.
    for (int i = 0; i < 64; ++i) std::memcpy(&rows[i], base + i * sizeof(W), sizeof(W));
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
      SliceRounds<kGates>(l, r, key);  // 16 rounds: an even number of swaps
      W* t = l;
      l = r;
      r = t;
    }
    for (int s = 0; s < 64; ++s) {
      const int bit = kFinalPermutation[s] - 1;
      rows[KernelRow(s)] = bit < 32 ? l[bit] : r[bit - 32];
    }
    Transpose64(rows);
    for (int i = 0; i < 64; ++i) std::memcpy(base + i * sizeof(W), &rows[i], sizeof(W));
  }
  return batches * kBlocks;
}

}  // namespace
}  // namespace tavrin::des
