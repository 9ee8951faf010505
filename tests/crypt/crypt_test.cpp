// The block transform, key handling and the work buffer with its envelope.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "crypt/crypt.h"
#include "crypt/des_core.h"
#include "crypt/des_tables.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

using testing::FromHex;

// One DES pass the slow way: every permutation bit by bit through Permute,
// every S-box by row and column. The fast paths must match it exactly.
uint64_t ReferencePass(const TCrypt& c, uint64_t x) {
  // Permute keeps its result at the top of the 64-bit word, so the left half is in the upper 32
  // bits and a plain cast takes the right half.
  const uint64_t ip = TCrypt::Permute(x, des::kInitialPermutation, 64);
  uint32_t l = static_cast<uint32_t>(ip >> 32), r = static_cast<uint32_t>(ip);
  for (int round = 0; round < 16; ++round) {
    // The right half moves to the top of the word, where Permute reads its input. The expansion
    // comes from the engine's own FExpand, not the standard table, so the reference also follows
    // whatever entries the key has exchanged.
    const uint64_t e =
        TCrypt::Permute(static_cast<uint64_t>(r) << 32, c.FExpand, 48) ^ c.FSubKeys[round];
    uint64_t s = 0;
    for (int g = 0; g < 8; ++g) {
      // The 48 bits fill positions 63 to 16: group 0 is shifted by 58 and group 7 by 16, and the
      // mask drops everything above the six bits wanted.
      const int six = static_cast<int>(e >> (58 - 6 * g)) & 63;
      // The outer two bits choose the row and the inner four the column: for six = 45 (101101) the
      // row is 2 | 1 = 3 and the column 22 & 15 = 6.
      const int row = ((six >> 4) & 2) | (six & 1);
      const int col = (six >> 1) & 15;
      // Eight four-bit results fill the upper half from bit 63 down to bit 32, again where the
      // next Permute expects its input.
      s |= static_cast<uint64_t>(des::kSBoxes[g][row][col]) << (60 - 4 * g);
    }
    const uint32_t f = static_cast<uint32_t>(TCrypt::Permute(s, des::kPermutation, 32) >> 32);
    const uint32_t next = l ^ f;
    l = r;
    r = next;
  }
  // The right half goes first, which undoes the exchange of the last round. Because of this the
  // same function also decrypts, once Prepare(cmDecrypt) has set up the subkeys.
  return TCrypt::Permute((static_cast<uint64_t>(r) << 32) | l, des::kFinalPermutation, 64);
}

// Reads eight bytes with the first as the most significant, the order in which the tests compare
// blocks. The caller must have all eight readable.
uint64_t Load(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

// An engine running plain DES: the key's own bytes, the standard expansion.
void PrepareStandardDes(TCrypt& c, const std::vector<uint8_t>& key, uint8_t mode) {
  // The order matters: Prepare writes FExpand from the key, so the standard table can be copied in
  // only afterwards, and ReloadExpansion then makes the engine take up the changed table.
  c.SetKey(std::string(key.begin(), key.end()));
  c.Prepare(mode);
  std::memcpy(c.FExpand, des::kExpansion, 48);
  c.ReloadExpansion();
}

TEST(DesTables, EverySBoxRowIsAPermutation) {
  for (const auto& box : des::kSBoxes)
    for (const auto& row : box) {
      // One bit is set for each value met, so sixteen entries give 0xFFFF only if each of 0 to 15
      // occurs once; a repeated value leaves a gap.
      int seen = 0;
      for (uint8_t v : row) seen |= 1 << v;
      EXPECT_EQ(seen, 0xFFFF);
    }
}

// Known answers of plain DES (FIPS 81 and NIST SP 800-17 tables).
TEST(DesKnownAnswers, BothDirections) {
  struct Case {
    const char *key, *plain, *cipher;
  };
  const Case cases[] = {
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
      {"0123456789ABCDEF", "68652074696D6520", "6A271787AB8883F9"},
      {"0123456789ABCDEF", "666F7220616C6C20", "893D51EC4B563B53"},
      {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
      {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
      {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
      {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
      {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
      {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key);
    // The vector from FromHex lives until the end of the statement, which is long enough because
    // Load returns the value, not a pointer.
    const uint64_t plain = Load(FromHex(k.plain).data());
    const uint64_t cipher = Load(FromHex(k.cipher).data());
    TCrypt c;
    for (uint8_t mode : {cmEncrypt, cmDecrypt}) {
      PrepareStandardDes(c, FromHex(k.key), mode);
      uint64_t in = mode == cmEncrypt ? plain : cipher;
      // CryptBlock takes the high half in the first word and works in place, so the result is put
      // together again in the same order.
      uint32_t block[2] = {static_cast<uint32_t>(in >> 32), static_cast<uint32_t>(in)};
      c.CryptBlock(block);
      EXPECT_EQ((static_cast<uint64_t>(block[0]) << 32) | block[1],
                mode == cmEncrypt ? cipher : plain);
      EXPECT_EQ(ReferencePass(c, in), mode == cmEncrypt ? cipher : plain);
    }
  }
}

TEST(DesKeys, EngineFactsOfTheKeyBytes) {
  // Compares everything Prepare derives here, the expansion and the subkeys, so equal means the
  // two keys are interchangeable.
  auto same = [](const std::string& a, const std::string& b) {
    TCrypt x, y;
    x.SetKey(a);
    y.SetKey(b);
    x.Prepare(cmEncrypt);
    y.Prepare(cmEncrypt);
    return std::memcmp(x.FExpand, y.FExpand, 48) == 0 &&
           std::memcmp(x.FSubKeys, y.FSubKeys, sizeof x.FSubKeys) == 0;
  };
  // Leaves FExpand out on purpose: these pairs may begin with different characters, which can
  // exchange different expansion entries even when the subkeys agree.
  auto subkeysEqual = [](const std::string& a, const std::string& b) {
    TCrypt x, y;
    x.SetKey(a);
    y.SetKey(b);
    x.Prepare(cmDecrypt);
    y.Prepare(cmDecrypt);
    return std::memcmp(x.FSubKeys, y.FSubKeys, sizeof x.FSubKeys) == 0;
  };
  EXPECT_TRUE(same("", DefaultKey()));
  // 'a' is 0x61 and '`' is 0x60, so only the lowest bit differs.
  EXPECT_TRUE(same("abcdefgh", "`bcdefgh"));          // bit 0 of a character
  EXPECT_TRUE(same("abcdefghijkl", "abcdefghijkZ"));  // 12th character on
  EXPECT_TRUE(same("abcdefghijk", "abcdefghijk\x7Fq"));
  EXPECT_TRUE(same("abcdefghij", std::string("\xE1\xE2\xE3") + "defghij"));  // bit 7, long key
  EXPECT_FALSE(same("abcdefgh", std::string("\xE1") + "bcdefgh"));  // bit 7 counts in a short key
  // 'h' is 0x68 and 'j' is 0x6A: they differ in bit 1, which does count.
  EXPECT_FALSE(same("abcdefgh", "abcdefgj"));
  // From nine characters on, the subkeys come from the fourth character onwards; the
  // eight-character case at the end shows that shorter keys are not moved.
  EXPECT_TRUE(subkeysEqual("abcdefghi", "defghi"));  // a 9th character moves the key
  EXPECT_TRUE(subkeysEqual("abcdefghij", "defghij"));
  EXPECT_TRUE(subkeysEqual("abc", std::string("abc\0\0", 5)));
  EXPECT_FALSE(subkeysEqual("abcdefgh", "defgh"));
}

TEST(DesKeys, SaltExchangesExpansionEntries) {
  TCrypt c;
  c.SetKey("\x04\x01\x01");  // bit 2 of the first character only
  c.Prepare(cmEncrypt);
  for (int k = 0; k < 48; ++k) {
    // The standard table has 32 at entry 0 and 16 at entry 24. The single set bit swaps these two
    // and must leave the other 46 alone.
    const int expected = k == 0 ? 16 : k == 24 ? 32 : des::kExpansion[k];
    EXPECT_EQ(c.FExpand[k], expected) << k;
  }
  c.SetKey("a");  // one character: the positions past the key exchange nothing
  c.Prepare(cmEncrypt);
  // Compares entries 6 to 23. Entries 0 to 5 are left out because the first character can change
  // them, as the loop below requires.
  EXPECT_EQ(std::memcmp(c.FExpand + 6, des::kExpansion + 6, 18), 0);
  for (int ch = 0x20; ch < 0x7F; ++ch) {
    c.SetKey(std::string(1, static_cast<char>(ch)) + "bcd");
    c.Prepare(cmEncrypt);
    EXPECT_NE(std::memcmp(c.FExpand, des::kExpansion, 6), 0) << ch;
  }
  // Preparing twice gives the same tables as once: exchanges never pile up.
  TCrypt once, twice;
  once.SetKey("Zebra-key");
  twice.SetKey("Zebra-key");
  once.Prepare(cmEncrypt);
  twice.Prepare(cmEncrypt);
  twice.Prepare(cmEncrypt);
  EXPECT_EQ(std::memcmp(once.FExpand, twice.FExpand, 48), 0);
}

TEST(DesBlocks, UnpreparedEngineRefusesToTransform) {
  TCrypt c;
  uint8_t block[8] = {};
  EXPECT_THROW(c.ProcessBlock(block), std::logic_error);
  // Gives Run a whole block to work on, so that the missing preparation is what makes it throw.
  c.Reserve(8);
  c.FDataLen = 8;
  EXPECT_THROW(c.Run(true), std::logic_error);
  c.Prepare(cmEncrypt);
  // A new key cancels the earlier Prepare, so tables of the old key cannot be used by mistake.
  c.SetKey("other");
  EXPECT_THROW(c.ProcessBlock(block), std::logic_error);
}

// Fast paths (one block, and many blocks at once in Run) against the slow
// reference, and decryption against encryption, under random keys.
TEST(DesBlocks, FastPathsMatchReferenceAndRoundTrip) {
  // The fixed seed repeats the same keys and data on each run, so a failing trial can be
  // reproduced from its number.
  std::mt19937 rng(20261217);
  for (int trial = 0; trial < 12; ++trial) {
    std::string key(rng() % 17, '\0');
    // Characters run from 1 to 255. Zero is kept out because a trailing zero byte acts like a
    // missing character and would shorten the key.
    for (char& ch : key) ch = static_cast<char>(1 + rng() % 255);
    SCOPED_TRACE(trial);
    // The base is 0, 128 or 256 blocks, with up to 39 more, so Run meets both large groups and odd
    // remainders.
    const int blocks = 128 * (trial % 3) + static_cast<int>(rng() % 40);
    std::vector<uint8_t> plain(static_cast<size_t>(blocks) * 8);
    for (auto& b : plain) b = static_cast<uint8_t>(rng());

    TCrypt c;
    c.SetKey(key);
    c.Prepare(cmEncrypt);
    c.LoadBuffer(plain.data(), static_cast<int32_t>(plain.size()));
    ASSERT_EQ(c.Run(true), blocks * 8);
    for (int b = 0; b < blocks; ++b) {
      uint64_t x = Load(&plain[b * 8]);
      // Run and ProcessBlock put each block through three passes with the same subkeys, whereas
      // CryptBlock, tested above, makes one.
      for (int pass = 0; pass < 3; ++pass) x = ReferencePass(c, x);
      ASSERT_EQ(Load(c.FBuffer.get() + b * 8), x) << "block " << b;
    }
    uint8_t one[8];
    std::memcpy(one, plain.data(), 8);
    c.ProcessBlock(one);
    EXPECT_EQ(std::memcmp(one, c.FBuffer.get(), 8), 0);

    // The key stays set and only the direction changes. The buffer still holds the encrypted
    // blocks, so Run turns them back in place.
    c.Prepare(cmDecrypt);
    c.Run(true);
    EXPECT_EQ(std::memcmp(c.FBuffer.get(), plain.data(), plain.size()), 0);
  }
}

// Every width of the sliced kernel the CPU runs, and the dispatcher that
// chains them, against the one-block path (itself held to the reference).
TEST(DesBlocks, EverySlicedPathMatchesTheOneBlockPath) {
  TCrypt c;
  c.SetKey("path-key-16bytes");
  c.Prepare(cmDecrypt);
  // This is 1477 blocks, which is no multiple of any width: the paths of 64, 128, 256 and 512
  // handle 1472, 1408, 1280 and 1024 of them.
  const size_t count = 512 * 2 + 256 + 64 * 3 + 5;
  std::mt19937 rng(7);
  std::vector<uint8_t> plain(count * 8);
  for (auto& b : plain) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> expected = plain;
  for (size_t i = 0; i < count; ++i) c.ProcessBlock(&expected[i * 8]);

  const std::pair<des::TSlicePath, size_t> paths[] = {{des::TSlicePath::Portable, 64},
                                                      {des::TSlicePath::Sse2, 128},
                                                      {des::TSlicePath::Avx2, 256},
                                                      {des::TSlicePath::Avx512, 512}};
  for (auto [path, width] : paths) {
    if (!des::SlicePathSupported(path)) {
      std::printf("not on this CPU: %s\n", des::SlicePathName(path));
      continue;
    }
    SCOPED_TRACE(des::SlicePathName(path));
    std::vector<uint8_t> data = plain;
    const size_t done = des::ProcessBlocksSliced(data.data(), count, c.FExpand, c.FSubKeys, path);
    ASSERT_EQ(done, count / width * width);
    EXPECT_EQ(std::memcmp(data.data(), expected.data(), done * 8), 0);
    // Blocks beyond the last full group must stay as they were, since the caller has to finish
    // them another way.
    EXPECT_EQ(std::memcmp(data.data() + done * 8, plain.data() + done * 8, (count - done) * 8), 0);
  }
  std::vector<uint8_t> data = plain;
  // Without a named path the widths are chained, so fewer than 64 blocks remain: here 1472 are
  // done and 5 left.
  EXPECT_EQ(des::ProcessBlocksSliced(data.data(), count, c.FExpand, c.FSubKeys), count / 64 * 64);
  EXPECT_EQ(std::memcmp(data.data(), expected.data(), count / 64 * 64 * 8), 0);
}

TEST(WorkBuffer, ReserveSizesAndReuse) {
  TCrypt c;
  EXPECT_EQ(c.FCapacity, 0);
  // The capacity is the request rounded up to whole blocks plus 48: 9 becomes 16 + 48 = 64, and
  // the 100 below becomes 104 + 48 = 152.
  const std::pair<int, int> sizes[] = {{0, 48}, {1, 56}, {8, 56}, {9, 64}};
  for (auto [n, size] : sizes) {
    TCrypt fresh;
    fresh.Reserve(n);
    EXPECT_EQ(fresh.FCapacity, size) << n;
  }
  uint8_t* first = c.Reserve(20);
  first[0] = 7;
  c.FDataLen = 20;
  EXPECT_EQ(c.Reserve(20), first);  // reused, zeroed, data length kept
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(c.FDataLen, 20);
  c.Reserve(4);
  EXPECT_EQ(c.FCapacity, 72);  // never shrinks
  c.Reserve(100);
  EXPECT_EQ(c.FCapacity, 152);
  // Growing resets the data length, unlike the reuse above, so a caller must set it again
  // afterwards.
  EXPECT_EQ(c.FDataLen, 0);
}

TEST(WorkBuffer, LoadAndRunCoverWholeBlocks) {
  TCrypt a, b;
  a.Reserve(24);
  for (int i = 0; i < 24; ++i) a.FBuffer[i] = static_cast<uint8_t>(i + 1);
  // 17 is the data length and 24 the number of bytes that may be read from the source.
  b.LoadBuffer(a.FBuffer.get(), 17, 24);
  EXPECT_EQ(b.FDataLen, 17);
  EXPECT_EQ(b.FBuffer[23], 24);  // the whole last block came along, as it exists
  b.Prepare(cmEncrypt);
  // With false only full blocks are transformed, 17 / 8 = 2 of them; with true the length is
  // rounded up to 24.
  EXPECT_EQ(b.Run(false), 16);
  EXPECT_EQ(b.FBuffer[23], 24);  // third block left alone
  EXPECT_EQ(b.Run(true), 24);
  b.FDataLen = 0;
  EXPECT_EQ(b.Run(true), 0);
  // A plain source of 17 bytes: nothing past its end is read.
  TCrypt c;
  c.LoadBuffer(a.FBuffer.get(), 17);
  EXPECT_EQ(c.FBuffer[16], 17);
  for (int i = 17; i < 24; ++i) EXPECT_EQ(c.FBuffer[i], 0) << i;
}

// gtest builds a new fixture for each test, so source_ exists throughout the body, and its fixed
// numbers make the header predictable: 409 and 0x1234 appear as they are, the third XORed with
// 409.
class Envelope : public ::testing::Test {
 protected:
  testing::FixedEnvelopeSource source_{409, 0x1234, 0xFFFE};
};

TEST_F(Envelope, HeaderLayoutAndChecksum) {
  TCrypt c;
  const std::string payload = "hello";
  // Must be set before MakeEnvelope, which writes it into header bytes 8 to 11; the payload size
  // is passed separately.
  c.FTextLen = 5;
  c.MakeEnvelope(reinterpret_cast<const uint8_t*>(payload.data()), 5);
  const uint8_t* b = c.FBuffer.get();
  EXPECT_EQ(c.FDataLen, 21);
  EXPECT_EQ(b[2] | b[3] << 8, 409);
  EXPECT_EQ(b[4] | b[5] << 8, 0x1234);
  EXPECT_EQ(b[6] | b[7] << 8, 0xFFFE ^ 409);
  EXPECT_EQ(b[8] | b[9] << 8 | b[10] << 16 | b[11] << 24, 5);
  EXPECT_EQ(std::memcmp(b + 12, "Ruzo", 4), 0);
  EXPECT_EQ(std::memcmp(b + 16, "hello", 5), 0);
  int sum = 0;
  // The sum starts at byte 2 because bytes 0 and 1 hold the checksum itself.
  for (int i = 2; i < 21; ++i) sum += b[i];
  EXPECT_EQ(b[0] | b[1] << 8, sum);
  EXPECT_TRUE(c.IsValid());
}

// Payload sizes at the edges: blocks, validity and extraction after a
// round trip through encryption and armour.
TEST_F(Envelope, RoundTripEdges) {
  struct Case {
    int payload, blocks;
    bool valid;
  };
  // The block count is the 16-byte header plus the payload, rounded up: 33 gives 49 bytes and 7
  // blocks. An empty payload still makes two blocks and extracts as empty text, but does not count
  // as valid.
  for (const Case k : {Case{0, 2, false}, Case{1, 3, true}, Case{32, 6, true},
                       Case{33, 7, true}, Case{500, 65, true}}) {
    SCOPED_TRACE(k.payload);
    std::string payload(static_cast<size_t>(k.payload), 'x');
    TCrypt c;
    c.FTextLen = k.payload;
    c.MakeEnvelope(reinterpret_cast<const uint8_t*>(payload.data()), k.payload);
    c.SetKey("round trip");
    c.Prepare(cmEncrypt);
    const int32_t n = c.Run(true);
    EXPECT_EQ(n, 8 * k.blocks);
    std::string armour;
    c.Encode(n, armour);
    // Encode uses up the data: the length is zero afterwards, so the buffer must be filled again
    // before another Run.
    EXPECT_EQ(c.FDataLen, 0);

    TCrypt d;
    d.SetKey("round trip");
    d.Prepare(cmDecrypt);
    EXPECT_EQ(d.Decode(armour), 8 * k.blocks);
    d.Run(true);
    EXPECT_EQ(d.IsValid(), k.valid);
    std::string text;
    d.ExtractText(text);
    EXPECT_EQ(text, payload);
  }
}

TEST_F(Envelope, ChecksumStopsAfterThe32ndPayloadByte) {
  std::string payload(40, 'p');
  TCrypt c;
  c.FTextLen = 40;
  c.MakeEnvelope(reinterpret_cast<const uint8_t*>(payload.data()), 40);
  // The payload starts at byte 16, so index 48 is its 33rd byte and index 47 its 32nd. The XOR
  // turns 'p' (0x70) into 0x25, which would lower a sum that includes it by 75.
  c.FBuffer[48] ^= 0x55;  // payload byte 33
  EXPECT_TRUE(c.IsValid());
  c.FBuffer[47] ^= 0x55;  // payload byte 32
  EXPECT_FALSE(c.IsValid());
}

TEST_F(Envelope, ExtractionNeverPassesTheData) {
  TCrypt c;
  c.FTextLen = 1000;  // a length field larger than the payload
  c.MakeEnvelope(reinterpret_cast<const uint8_t*>("abc"), 3);
  std::string text;
  c.ExtractText(text);
  EXPECT_EQ(text, "abc");
  // A negative length yields empty text, and it must also replace the "abc" still in the string
  // from the call before.
  c.FTextLen = -5;
  c.MakeEnvelope(reinterpret_cast<const uint8_t*>("abc"), 3);
  c.ExtractText(text);
  EXPECT_EQ(text, "");
  c.FTextLen = 2;  // a shorter field is honoured, zero bytes included
  c.MakeEnvelope(reinterpret_cast<const uint8_t*>("a\0c"), 3);
  c.ExtractText(text);
  EXPECT_EQ(text, std::string("a\0", 2));
}

}  // namespace
}  // namespace tavrin
