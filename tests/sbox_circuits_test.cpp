// The three-input lookup circuits, which only the AVX-512 path runs, on
// every machine: through the and/or/not form of the lookup, 64 blocks a
// word, against the one-block path.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "crypt/crypt.h"
#include "crypt/des_bitslice_kernel.h"

namespace tavrin {
namespace {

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
