#include "des_core.h"

#include <array>

#include "des_tables.h"

namespace tavrin::des {
namespace {

// A bit permutation applied a byte at a time: entry [b][v] is the image of
// byte value v standing at byte b (b = 0 most significant).
using ByteTables = std::array<std::array<uint64_t, 256>, 8>;

ByteTables MakeByteTables(const uint8_t* table) {
  ByteTables t{};
  for (int b = 0; b < 8; ++b)
    for (int v = 0; v < 256; ++v)
      t[b][v] = TCrypt::Permute(static_cast<uint64_t>(v) << (56 - 8 * b), table, 64);
  return t;
}

uint64_t ApplyByteTables(const ByteTables& t, uint64_t x) {
  uint64_t y = 0;
  for (int b = 0; b < 8; ++b) y |= t[b][(x >> (56 - 8 * b)) & 0xFF];
  return y;
}

// S-box g with P folded in, indexed by the 6-bit group (first bit highest).
using SpTables = std::array<std::array<uint32_t, 64>, 8>;

SpTables MakeSpTables() {
  SpTables sp{};
  for (int g = 0; g < 8; ++g)
    for (int x = 0; x < 64; ++x) {
      const int row = ((x >> 4) & 2) | (x & 1);
      const int col = (x >> 1) & 15;
      const uint64_t pre = static_cast<uint64_t>(kSBoxes[g][row][col]) << (60 - 4 * g);
      sp[g][x] = static_cast<uint32_t>(TCrypt::Permute(pre, kPermutation, 32) >> 32);
    }
  return sp;
}

const ByteTables& IpTables() {
  static const ByteTables t = MakeByteTables(kInitialPermutation);
  return t;
}
const ByteTables& FpTables() {
  static const ByteTables t = MakeByteTables(kFinalPermutation);
  return t;
}
const SpTables& Sp() {
  static const SpTables t = MakeSpTables();
  return t;
}

inline uint32_t RotateRight(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

uint64_t InitialPermute(uint64_t x) { return ApplyByteTables(IpTables(), x); }
uint64_t FinalPermute(uint64_t x) { return ApplyByteTables(FpTables(), x); }

void Rounds16(uint32_t& l, uint32_t& r, const TFastSchedule& s) {
  const SpTables& sp = Sp();
  for (int round = 0; round < 16; ++round) {
    // The eight 6-bit expansion groups, two words of four bytes; the
    // salted exchanges pair bytes 16 bits apart.
    uint32_t u = RotateRight(r, 27) & 0x3F3F3F3Fu;
    uint32_t v = RotateRight(r, 23) & 0x3F3F3F3Fu;
    uint32_t t = (u ^ (u >> 16)) & s.SaltU;
    u ^= t ^ (t << 16);
    t = (v ^ (v >> 16)) & s.SaltV;
    v ^= t ^ (t << 16);
    u ^= s.KeyU[round];
    v ^= s.KeyV[round];
    const uint32_t f = sp[0][u & 63] ^ sp[6][(u >> 8) & 63] ^ sp[4][(u >> 16) & 63] ^
                       sp[2][u >> 24] ^ sp[1][v & 63] ^ sp[7][(v >> 8) & 63] ^
                       sp[5][(v >> 16) & 63] ^ sp[3][v >> 24];
    const uint32_t next = l ^ f;
    l = r;
    r = next;
  }
  const uint32_t tmp = l;
  l = r;
  r = tmp;
}

}  // namespace tavrin::des
