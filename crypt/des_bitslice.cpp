// Bit-sliced triple DES: 128 blocks at a time, one vector word per bit
// position, so the permutations are free and the salted expansion is just
// a choice of which word feeds which S-box input.
#include <utility>

#include "des_core.h"
#include "des_tables.h"

namespace tavrin::des {
namespace {

using W = uint64_t __attribute__((vector_size(16)));
constexpr size_t kLanes = 128;

#include "sbox_circuits.inc"

// In place: afterwards bit j of a[i] is what bit i of a[j] was.
void Transpose64(uint64_t a[64]) {
  uint64_t m = 0x00000000FFFFFFFFull;
  for (int j = 32; j != 0; j >>= 1, m ^= m << j) {
    for (int k = 0; k < 64; k = ((k | j) + 1) & ~j) {
      const uint64_t t = ((a[k] >> j) ^ a[k | j]) & m;
      a[k | j] ^= t;
      a[k] ^= t << j;
    }
  }
}

struct TSliceKey {
  W mask[16][48];   // all ones where the round key bit is set
  uint8_t in[48];   // 0-based right-half bit feeding expansion position k
  uint8_t out[32];  // 0-based right-half bit receiving S-box output bit q
};

void Rounds(W* l, W* r, const TSliceKey& k) {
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
    std::swap(l, r);
  }
}

}  // namespace

size_t ProcessBlocksSliced(uint8_t* data, size_t count, const uint8_t expand[48],
                           const uint64_t subkeys[16]) {
  const size_t batches = count / kLanes;
  if (batches == 0) return 0;

  TSliceKey key;
  for (int r = 0; r < 16; ++r)
    for (int j = 0; j < 48; ++j) {
      const bool bit = (subkeys[r] >> (63 - j)) & 1;
      key.mask[r][j] = bit ? ~W{} : W{};
    }
  for (int j = 0; j < 48; ++j) key.in[j] = static_cast<uint8_t>(expand[j] - 1);
  for (int i = 0; i < 32; ++i) key.out[kPermutation[i] - 1] = static_cast<uint8_t>(i);

  for (size_t b = 0; b < batches; ++b) {
    uint8_t* base = data + b * kLanes * 8;
    uint64_t rows[2][64];
    for (int e = 0; e < 2; ++e) {
      for (int i = 0; i < 64; ++i) rows[e][i] = LoadBigEndian(base + (e * 64 + i) * 8);
      Transpose64(rows[e]);
    }
    // Word s holds DES bit s+1 of every block.
    W x[64];
    for (int s = 0; s < 64; ++s) x[s] = W{rows[0][63 - s], rows[1][63 - s]};
    W left[32], right[32];
    for (int i = 0; i < 32; ++i) {
      left[i] = x[kInitialPermutation[i] - 1];
      right[i] = x[kInitialPermutation[32 + i] - 1];
    }
    // The final and initial permutations between passes cancel out.
    W* l = left;
    W* r = right;
    for (int pass = 0; pass < 3; ++pass) {
      Rounds(l, r, key);  // 16 rounds: an even number of swaps
      std::swap(l, r);
    }
    for (int i = 0; i < 32; ++i) {
      x[i] = l[i];
      x[32 + i] = r[i];
    }
    for (int s = 0; s < 64; ++s) {
      const W y = x[kFinalPermutation[s] - 1];
      rows[0][63 - s] = y[0];
      rows[1][63 - s] = y[1];
    }
    for (int e = 0; e < 2; ++e) {
      Transpose64(rows[e]);
      for (int i = 0; i < 64; ++i) StoreBigEndian(base + (e * 64 + i) * 8, rows[e][i]);
    }
  }
  return batches * kLanes;
}

}  // namespace tavrin::des
