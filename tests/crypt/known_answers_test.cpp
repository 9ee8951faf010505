// The cipher engine against the format's known answers: salted expansion
// tables and three-pass blocks, shuffled alphabets, envelopes and armour
// under one key.
#include <gtest/gtest.h>

#include <sstream>

#include "crypt/builtin_keys.h"
#include "crypt/crypt.h"
#include "support/format_vectors.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

using testing::FixedEnvelopeSource;
using testing::FormatVectors;
using testing::FromHex;
using testing::HexText;
using testing::ToHex;

TEST(KnownAnswers, BuiltInDefaultKey) { EXPECT_EQ(DefaultKey(), "Qm7#vR2p!Lx9"); }

TEST(KnownAnswers, SaltedExpansionAndBlocks) {
  const auto records = FormatVectors("expand");
  // The exact count matters: with no records the loop would never run and the test would pass
  // having checked nothing.
  ASSERT_EQ(records.size(), 7u);
  for (const auto& r : records) {
    SCOPED_TRACE("key " + r.Get("key"));
    TCrypt c;
    c.SetKey(HexText(r.Get("key")));
    c.Prepare(cmEncrypt);
    std::string table;
    // Joins the entries with single spaces and none at the end, the form the record's table is
    // compared in.
    for (const uint8_t e : c.FExpand) {
      if (!table.empty()) table += ' ';
      table += std::to_string(e);
    }
    EXPECT_EQ(table, r.Get("table"));
    const auto blocks = r.All("block");
    ASSERT_EQ(blocks.size(), 6u);
    for (const std::string& line : blocks) {
      std::istringstream in(line);  // "encrypt 0123456789abcdef -> fcc066bb8fb2b81a"
      // arrow only takes up the "->", so that to receives the expected block.
      std::string mode, from, arrow, to;
      in >> mode >> from >> arrow >> to;
      // The key is set once per record; preparing again only switches the direction for this line.
      c.Prepare(mode == "encrypt" ? cmEncrypt : cmDecrypt);
      std::vector<uint8_t> block = FromHex(from);
      c.ProcessBlock(block.data());
      EXPECT_EQ(ToHex(block.data(), 8), to) << line;
    }
  }
}

TEST(KnownAnswers, AlphabetAfterTheFirstBlock) {
  const auto records = FormatVectors("alphabet");
  ASSERT_EQ(records.size(), 4u);
  for (const auto& r : records) {
    TCrypt c;
    // Only the second half of the eight-byte block is passed. The temporary vector lives until the
    // call returns, so the pointer stays good.
    c.ShuffleAlphabet(FromHex(r.Get("first-block")).data() + 4);
    EXPECT_EQ(std::string(c.FAlphabet, 65), r.Get("alphabet")) << r.Get("first-block");
  }
}

TEST(KnownAnswers, EnvelopesAndArmourUnderOneKey) {
  const auto records = FormatVectors("armour");
  ASSERT_EQ(records.size(), 4u);
  int oneKey = 0;
  for (const auto& r : records) {
    SCOPED_TRACE("master " + r.Get("master") + " sub " + r.Get("sub"));
    const std::string packed = HexText(r.Get("packed"));
    const std::string master = HexText(r.Get("master"));
    FixedEnvelopeSource source(static_cast<uint16_t>(r.Number("time")),
                               static_cast<uint16_t>(r.Number("draw1")),
                               static_cast<uint16_t>(r.Number("draw2")));
    TCrypt c;
    c.FTextLen = static_cast<int32_t>(packed.size());
    c.MakeEnvelope(reinterpret_cast<const uint8_t*>(packed.data()), c.FTextLen);
    const std::string envelope = HexText(r.Get("envelope"));
    // The envelope is 16 bytes longer than the packed text: 10 bytes packed must give 26.
    ASSERT_EQ(c.FDataLen, static_cast<int32_t>(packed.size()) + 16);
    EXPECT_EQ(ToHex(c.FBuffer.get(), envelope.size()), r.Get("envelope"));
    // Such a record has had its envelope checked by now; only the armour steps are skipped.
    if (!r.Get("sub").empty()) continue;  // two keys: the transform's tests

    ++oneKey;
    c.SetKey(master);
    c.Prepare(cmEncrypt);
    std::string armour;
    // Run works on the envelope MakeEnvelope left in the engine, so the key and direction must be
    // set before it.
    c.Encode(c.Run(true), armour);
    EXPECT_EQ(armour, HexText(r.Get("armour")));

    // A fresh engine opens the record's armour, not the one just made, so a sealing error cannot
    // hide an opening error.
    TCrypt d;
    d.SetKey(master);
    d.Prepare(cmDecrypt);
    d.Decode(HexText(r.Get("armour")));
    d.Run(true);
    EXPECT_TRUE(d.IsValid());
    std::string payload;
    d.ExtractText(payload);
    EXPECT_EQ(payload, packed);
  }
  // Guards against the skip above passing over every record unnoticed: two of the four must have
  // an empty sub key.
  EXPECT_EQ(oneKey, 2);
}

}  // namespace
}  // namespace tavrin
