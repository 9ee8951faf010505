// age armour found where mail and chat put it, and opened there.
#include <gtest/gtest.h>

#include <string>

#include "age/armour.h"
#include "age/armour_in_text.h"
#include "age/file.h"
#include "age/x25519.h"
#include "tests/age/age_support.h"

namespace tavrin {
namespace {

// The armour's lines, each behind prefix and ended by eol.
std::string Quoted(const std::string& armour, const std::string& prefix, const std::string& eol) {
  std::string out;
  size_t at = 0;
  while (at < armour.size()) {
    // Counts on each line, the last too, ending in a line feed, as sealed armour does here.
    // Without one, find gives npos, lf + 1 wraps to 0 and the loop starts over without end.
    const size_t lf = armour.find('\n', at);
    out += prefix + armour.substr(at, lf - at) + eol;
    at = lf + 1;
  }
  return out;
}

TEST(AgeArmourInText, QuotedIndentedAmongLinesOpensInPlace) {
  const TAgeX25519Identity id = TAgeX25519Identity::Generate();
  const TAgeX25519Recipient r = id.Recipient();
  const std::string plain(300, 'q');
  const std::string armour = AgeSeal(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), {&r},
                                     testing::ArmourOptions());
  for (const std::string prefix : {"", "> ", ">> ", "    ", "\t> "}) {
    for (const std::string eol : {"\n", "\r\n"}) {
      SCOPED_TRACE("[" + prefix + "]" + (eol.size() == 2 ? " CR LF" : " LF"));
      // The second line is quoted but no part of the armour: it must stay out of the block even
      // when the armour's own prefix is "> " too.
      const std::string before = "Hello," + eol + "> you wrote:" + eol;
      const std::string after = "-- " + eol + "signature";
      const std::string text = before + Quoted(armour, prefix, eol) + after;
      const auto blocks = FindAgeArmour(text);
      ASSERT_EQ(blocks.size(), 1u);
      EXPECT_FALSE(blocks[0].Broken);
      // Begin stands before the BEGIN line's prefix and End before the last line's eol, so
      // replacing that range takes the quote marks away and keeps the line end.
      EXPECT_EQ(blocks[0].Begin, before.size());
      EXPECT_EQ(text.substr(blocks[0].End), eol + after);
      // Prefixes are cut and CR LF becomes a line feed, so the block equals what AgeSeal wrote.
      EXPECT_EQ(blocks[0].Armour, armour);
      const TSecretBytes back = AgeOpen(TAgeArmour(blocks[0].Armour), {&id});
      EXPECT_EQ(std::string(back.begin(), back.end()), plain);
      EXPECT_TRUE(HasAgeArmourLine(text));
    }
  }
}

// The finder judges lines, not contents: four letters are far too few for an age file, yet the
// last case counts two unbroken blocks.
TEST(AgeArmourInText, BrokenBlocksAreTold) {
  const std::string begin(kAgeArmourBegin), end(kAgeArmourEnd);
  struct {
    std::string Text;
    size_t Blocks;
    bool Broken;  // of the first
  } const cases[] = {
      {"text without armour", 0, false},
      {"a line that mentions " + begin + " in passing\n", 0, false},
      {begin + "\nYWdl\n", 1, true},                    // no END line: cut short
      {"> " + begin + "\n> YWdl\nYWdl\n> " + end, 1, true},  // a line lost its quote
      {begin + "\nYW dl\n" + end, 1, true},              // not letters
      {begin + "\nYWdl\n" + end + "\n\n" + begin + "\nYWdl\n" + end + "\n", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto blocks = FindAgeArmour(c.Text);
    ASSERT_EQ(blocks.size(), c.Blocks);
    if (c.Blocks > 0) {
      EXPECT_EQ(blocks[0].Broken, c.Broken);
      // A broken block hands out no armour at all, not the part that was readable.
      EXPECT_EQ(blocks[0].Armour.empty(), c.Broken);
    }
  }
}

}  // namespace
}  // namespace tavrin
