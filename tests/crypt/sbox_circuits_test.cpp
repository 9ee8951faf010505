// The S-box circuits on their own, and the three-input lookup circuits,
// which only the AVX-512 path runs, on every machine: through the
// and/or/not form of the lookup, 64 blocks a word, against the one-block
// path.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "crypt/crypt.h"
#include "crypt/des_bitslice_kernel.h"
#include "crypt/des_tables.h"

namespace tavrin {
namespace {

// Bit x of each word is input x: all 64 inputs at once, against the table.
TEST(DesBlocks, EveryCircuitGivesItsSBoxOnAll64Inputs) {
  typedef void (*TCircuit)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t&, uint64_t&,
                           uint64_t&, uint64_t&);
  const TCircuit gates[8] = {des::S1<uint64_t>, des::S2<uint64_t>, des::S3<uint64_t>, des::S4<uint64_t>,
                             des::S5<uint64_t>, des::S6<uint64_t>, des::S7<uint64_t>, des::S8<uint64_t>};
  const TCircuit lookups[8] = {des::L1<uint64_t>, des::L2<uint64_t>, des::L3<uint64_t>, des::L4<uint64_t>,
                               des::L5<uint64_t>, des::L6<uint64_t>, des::L7<uint64_t>, des::L8<uint64_t>};
  uint64_t in[6] = {};
  for (int x = 0; x < 64; ++x)
    for (int i = 0; i < 6; ++i)
      if (x >> (5 - i) & 1) in[i] |= uint64_t{1} << x;
  for (int box = 0; box < 8; ++box)
    for (const TCircuit circuit : {gates[box], lookups[box]}) {
      SCOPED_TRACE(box + 1);
      uint64_t out[4] = {};
      circuit(in[0], in[1], in[2], in[3], in[4], in[5], out[0], out[1], out[2], out[3]);
      for (int x = 0; x < 64; ++x) {
        const int row = ((x >> 4) & 2) | (x & 1), col = (x >> 1) & 15;
        const int want = des::kSBoxes[box][row][col];
        for (int o = 0; o < 4; ++o) EXPECT_EQ(out[o] >> x & 1, static_cast<uint64_t>(want >> (3 - o) & 1)) << x;
      }
    }
}

TEST(DesBlocks, TheLookupCircuitsMatchTheOneBlockPath) {
  for (const char* key : {"path-key-16bytes", "k"}) {
    SCOPED_TRACE(key);
    TCrypt c;
    c.SetKey(key);
    c.Prepare(cmEncrypt);
    const size_t count = 64 * 3;
    std::mt19937 rng(11);
    std::vector<uint8_t> data(count * 8);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> expected = data;
    for (size_t i = 0; i < count; ++i) c.ProcessBlock(&expected[i * 8]);
    ASSERT_EQ((des::ProcessSliced<1, des::TGates::Lookups>(data.data(), count, c.FExpand, c.FSubKeys)), count);
    EXPECT_EQ(data, expected);
  }
}

// Each lookup gives bit 4a + 2b + c of its immediate.
TEST(DesBlocks, ALookupReadsItsImmediateAsTheTableOfItsInputs) {
  const uint64_t a = 0xF0, b = 0xCC, c = 0xAA;  // bit k of the three: the bits of k
  EXPECT_EQ(des::Lookup3<0x96>(a, b, c), 0x96u);
  EXPECT_EQ(des::Lookup3<0xCA>(a, b, c), 0xCAu);
  EXPECT_EQ(des::Lookup3<0x01>(a, b, c) & 0xFF, 0x01u);
}

}  // namespace
}  // namespace tavrin
