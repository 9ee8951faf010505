// Armour inside a text: quoted, indented and among other lines, opened in
// place; texts without armour that opens stay as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "text/armour_in_text.h"
#include "text/text_cipher.h"
#include "text/text_payload.h"

namespace tavrin {
namespace {

// The armour's lines, each behind prefix and ended by eol but the last.
std::string Quote(const std::string& armour, const std::string& prefix, const std::string& eol) {
  std::string out;
  size_t at = 0;
  while (at < armour.size()) {
    size_t end = armour.find("\r\n", at);
    if (end == std::string::npos) end = armour.size();
    if (!out.empty()) out += eol;
    out += prefix + armour.substr(at, end - at);
    at = end + 2;
  }
  return out;
}

// The text with its armour opened, payloads as their bytes.
std::string Opened(const std::string& text, TTextCipher& cipher) {
  return JoinPieces(FindArmour(text, cipher), [](TPayload p) { return std::move(p.Bytes); }).Plain();
}

// A text without runs: packing leaves it as long as it is.
std::string Varied(size_t n, char from = 'a') {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(from + i % 26);
  return s;
}

class ArmourInText : public ::testing::Test {
 protected:
  TTextCipher cipher{"mail-master", "mail-sub"};
  const std::string note = "meet at noon";  // one line of armour
  const std::string letter = Varied(190) + "\r\nsecond line of it";  // five lines, the last short
  const std::string noteArmour = cipher.Encrypt(note);
  const std::string letterArmour = cipher.Encrypt(letter);
};

TEST_F(ArmourInText, ArmourShapesAreAsTheEncoderWritesThem) {
  EXPECT_EQ(noteArmour.size(), 48u);
  EXPECT_EQ(letterArmour.find("\r\n"), 72u);
  EXPECT_GT(letterArmour.size(), 3 * 74u);
  EXPECT_NE(letterArmour.size() % 74, 0u);  // the last line is short
}

// Quote levels, indentation and line ends: the armour becomes its text,
// unquoted, and every other line stays byte for byte.
TEST_F(ArmourInText, QuotedAndIndentedArmourOpensInPlace) {
  for (const std::string eol : {"\n", "\r\n"}) {
    for (const std::string prefix : {"> ", ">> ", "> > ", ">>> ", "> > > ", ">", "    ", "\t", "  \t"}) {
      for (const auto* which : {&note, &letter}) {
        const std::string& plain = *which;
        const std::string armour = which == &note ? noteArmour : letterArmour;
        SCOPED_TRACE("prefix [" + prefix + "] eol " + std::to_string(eol.size()) + " text " +
                     std::to_string(plain.size()));
        const std::string before = "Alice wrote:" + eol + prefix + "Hi, here it is:" + eol + prefix + eol;
        const std::string after = eol + prefix + eol + prefix + "Bye" + eol;
        const std::string text = before + Quote(armour, prefix, eol) + after;
        EXPECT_FALSE(cipher.IsEncrypted(text));
        EXPECT_TRUE(HoldsArmour(text, cipher));
        const std::vector<TTextPiece> pieces = FindArmour(text, cipher);
        ASSERT_EQ(pieces.size(), 3u);
        EXPECT_EQ(pieces[0].Text, before);
        EXPECT_TRUE(pieces[1].IsArmour);
        EXPECT_EQ(pieces[1].Text, Quote(armour, prefix, eol));
        EXPECT_FALSE(pieces[1].Opened.CutShort);
        EXPECT_EQ(pieces[2].Text, after);
        EXPECT_EQ(Opened(text, cipher), before + plain + after);
      }
    }
  }
}

TEST_F(ArmourInText, ArmourAmongWords) {
  struct Case {
    const char* name;
    std::string text, opened;
  };
  const std::string other = TTextCipher("another-entry").Encrypt(note);
  const Case cases[] = {
      {"words around", "Hi, here it is:\r\n\r\n" + noteArmour + "\r\n\r\nBye", "Hi, here it is:\r\n\r\n" + note + "\r\n\r\nBye"},
      {"two blocks, both opened", "First:\n" + Quote(noteArmour, "> ", "\n") + "\n\nand second:\n\n" + Quote(letterArmour, "", "\n") + "\nend\n",
       "First:\n" + note + "\n\nand second:\n\n" + letter + "\nend\n"},
      {"two blocks back to back", Quote(letterArmour, "> ", "\n") + "\n" + Quote(noteArmour, "> ", "\n") + "\nthanks",
       letter + "\n" + note + "\nthanks"},
      {"a long word just above, indented", "    Supercalifragilisticexpialidocious\n" + Quote(noteArmour, "> ", "\n"),
       "    Supercalifragilisticexpialidocious\n" + note},
      {"a sentence ending in a long word just above", "The text is below, supercalifragilistic\n" + letterArmour,
       "The text is below, supercalifragilistic\n" + letter},
      {"a word just above and below", "Hello\n" + Quote(letterArmour, "", "\n") + "\nBye", "Hello\n" + letter + "\nBye"},
      {"at the very end", "here:\r\n" + letterArmour, "here:\r\n" + letter},
      {"trailing blanks on its lines", "x:\n" + Quote(letterArmour, "> ", "  \n") + "  \n", "x:\n" + letter + "\n"},
      {"one opens, another entry's stays", "mine:\n" + noteArmour + "\n\ntheirs:\n" + other + "\n",
       "mine:\n" + note + "\n\ntheirs:\n" + other + "\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_FALSE(cipher.IsEncrypted(k.text));
    EXPECT_TRUE(HoldsArmour(k.text, cipher));
    EXPECT_EQ(Opened(k.text, cipher), k.opened);
  }
}

// Texts in which no armour opens under these keys: no piece, as today.
TEST_F(ArmourInText, TextsWithoutArmourThatOpensStayPlain) {
  const std::string other = TTextCipher("another-entry").Encrypt(letter);
  const std::string base64 = "QmFzZTY0IGlzIG5vdCBhcm1vdXI7IGl0IGlzIGp1c3QgbGV0dGVycyBvbiBhIGxpbmUgb2YgaXRzIG93bi4=";
  const std::string lettersOnly = Varied(72, 'A') + "\n" + Varied(72, 'a') + "\n" + Varied(36, 'A');
  const std::string cases[] = {
      "Hi,\n\n" + other + "\n\nBye",
      "Hi,\n\n" + Quote(other, "> ", "\r\n") + "\r\n> Bye",
      "key:\n" + base64 + "\nend",
      "key:\n" + base64.substr(0, base64.size() - 1) + "\nend",
      "see https://example.com/aGVsbG8gd29ybGQgdGhpcyBpcyBhIGxvbmcgcGF0aA/more?q=1\n",
      "https://example.com/aGVsbG8gd29ybGQgdGhpcyBpcyBhIGxvbmcgcGF0aAaGVsbG8gd29ybGQ\n",
      "Pneumonoultramicroscopicsilicovolcanoconiosis\nSupercalifragilisticexpialidocious\n",
      lettersOnly,
      "> " + lettersOnly,
      "",
      "\n\n\r\n",
      "> \n>\n> > >\n\t\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(HoldsArmour(text, cipher));
    EXPECT_TRUE(FindArmour(text, cipher).empty());
  }
}

// A run whose header checks but names no payload: the whole-text check
// takes it for armour (one text in 65,536 does), a run among lines must
// name its payload as well, since a text holds many runs.
TEST(ArmourInTextKnown, AHeaderThatNamesNoPayloadIsNoArmourAmongLines) {
  TTextCipher cipher("junk-key");
  const std::string run = "B5dndQfizA5Cp+3hCtUz4MTAa99ea/XVlZokdPNrvfyMx9CvLezic/ikD5/mQnO1i8dG3mKs";
  ASSERT_TRUE(cipher.IsEncrypted(run));
  EXPECT_TRUE(FindArmour("Hi,\n\n> " + run + "\n\nBye", cipher).empty());
}

// Armour that stands alone is found by the whole-text check, as always;
// found among lines it is the one piece and opens the same.
TEST_F(ArmourInText, WholeArmourAlone) {
  for (const std::string* armour : {&noteArmour, &letterArmour}) {
    EXPECT_TRUE(cipher.IsEncrypted(*armour));
    const std::vector<TTextPiece> pieces = FindArmour(*armour, cipher);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].Text, *armour);
    EXPECT_EQ(pieces[0].Opened.Payload.Bytes, cipher.DecryptText(*armour));
  }
}

// Known armour from the format's vectors (tests/data/format.txt), quoted
// by hand: a two-line armour and one of exactly one full line.
TEST(ArmourInTextKnown, HandQuotedVectorsOpen) {
  TTextCipher twoLines("Wx9!");
  const std::string text1 =
      "Tavrin wrote:\n"
      "> ONBUaYTTCbyVN9XKnN02FWIpfdHMdGGKK0FGN7W90yFFjIKNFiP0KNXPbCShulM808AE9WtI\n"
      "> HzKI3ZydWYg8erKHUVYChhaIPxx0J6XUkYEZ\n"
      ">\n"
      "> Bye\n";
  EXPECT_EQ(Opened(text1, twoLines),
            "Tavrin wrote:\nTavrin known answer: plain ASCII text\r\nsecond line\n>\n> Bye\n");

  TTextCipher oneLine("0123456789abcdef", "ab3");
  const std::string text2 =
      "  Indented, a line of six blocks, then a word:\r\n"
      "  HsAYyIMCCR2EfDyxzADceC96OGExmKyyXArZzLQM9QEmOy4eIADcSmxucdOXf+ODgDUYLWPV\r\n"
      "  Thanks\r\n";
  const std::vector<TTextPiece> pieces = FindArmour(text2, oneLine);
  ASSERT_EQ(pieces.size(), 3u);
  ASSERT_TRUE(pieces[1].IsArmour);
  EXPECT_EQ(pieces[1].Opened.Payload.Bytes,
            "\x8c\xae\x95\x74\x82\xab\x82\xcc\x95\xb6\x8f\xcd\x82\xc5\x82\xb7\x81\x42\xff\xff" +
                std::string(20, '='));
  EXPECT_EQ(pieces[2].Text, "\r\n  Thanks\r\n");
  EXPECT_TRUE(FindArmour(text1, oneLine).empty());  // not under these keys
}

// Armour that lost letters among other lines: found, told cut short, and
// its whole blocks give the start of the text.
TEST_F(ArmourInText, CutArmourAmongLinesIsToldCutShort) {
  const std::string quoted = Quote(letterArmour, "> ", "\n");
  const size_t lastLine = quoted.rfind('\n');
  const size_t twoLines = 2 * 75 - 1;  // "> ", 72 letters, LF
  const std::pair<std::string, std::string> cases[] = {
      {quoted.substr(0, lastLine), ""},                // its last line lost
      {quoted.substr(0, lastLine + 20), ""},           // cut inside its last line
      {quoted.substr(0, quoted.find('\n') + 30), ""},  // cut inside its second line
      // The quote deepens after two lines: the rest is another run.
      {quoted.substr(0, twoLines), "\n>" + quoted.substr(twoLines + 1)},
  };
  for (const auto& [cut, rest] : cases) {
    SCOPED_TRACE(cut);
    const std::string text = "Hi\n" + cut + rest + "\n\nBye\n";  // the pieces' views look into it
    const std::vector<TTextPiece> pieces = FindArmour(text, cipher);
    ASSERT_GE(pieces.size(), 3u);
    EXPECT_TRUE(AnyCutShort(pieces));
    EXPECT_EQ(pieces[1].Text, cut);  // every line of it, the cut one too
    const std::string_view part = pieces[1].Opened.Payload.Bytes;
    const auto letters = static_cast<size_t>(std::count_if(cut.begin(), cut.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
    }));
    EXPECT_EQ(part.size(), letters / 12 * 8 - 16);  // the text of its whole blocks
    EXPECT_LT(part.size(), letter.size());
    EXPECT_EQ(letter.compare(0, part.size(), part), 0);
  }
  EXPECT_FALSE(AnyCutShort(FindArmour("Hi\n" + quoted + "\n", cipher)));
}

// The surrounding text's encoding decides how a payload is written, and a
// literal piece may be converted too.
TEST_F(ArmourInText, JoinConvertsEachPieceByItsOwnRule) {
  const std::string utf8 = "caf\xC3\xA9 \xE2\x98\x95";
  const std::string armour = cipher.Encrypt(PayloadOfText(utf8));
  const std::string text = "A:\n" + armour + "\nB\n";
  const std::string joined = JoinPieces(
                                FindArmour(text, cipher),
                                [](TPayload p) {
                                  TSecretString out;
                                  EXPECT_TRUE(TextOfPayload(std::move(p), out));
                                  TSecretString bracketed = "[";
                                  bracketed += out;
                                  bracketed += "]";
                                  return bracketed;
                                },
                                [](std::string_view literal) {
                                  TSecretString out = "<";
                                  out.append(literal);
                                  return out + ">";
                                })
                                .Plain();
  EXPECT_EQ(joined, "<A:\n>[" + utf8 + "]<\nB\n>");
}

}  // namespace
}  // namespace tavrin
