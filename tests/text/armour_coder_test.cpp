// The armoured text: letters per block, line breaks, the alphabet change
// after the first block, and tolerant decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "text/armour_coder.h"
#include "crypt/crypt.h"

namespace tavrin {
namespace {

// A buffer of `blocks` blocks with pseudo-random (not encrypted) bytes.
void Fill(TCrypt& c, int blocks, uint8_t seed = 1) {
  c.Reserve(blocks * 8);
  for (int i = 0; i < blocks * 8; ++i) c.FBuffer[i] = static_cast<uint8_t>(seed + i * 37);
  c.FDataLen = blocks * 8;
}

std::string EncodeBlocks(int blocks, uint8_t seed = 1) {
  TCrypt c;
  Fill(c, blocks, seed);
  std::string text;
  c.Encode(blocks * 8, text);
  return text;
}

TEST(Armour, LengthsAndLineBreaks) {
  struct Case {
    int blocks;
    size_t length;
    int breaks;
    bool endsWithBreak;
  };
  for (const Case k : {Case{2, 24, 0, false}, Case{3, 36, 0, false}, Case{5, 60, 0, false},
                       Case{6, 74, 1, true}, Case{7, 86, 1, false}, Case{12, 148, 2, true}}) {
    SCOPED_TRACE(k.blocks);
    const std::string text = EncodeBlocks(k.blocks);
    EXPECT_EQ(text.size(), k.length);
    int breaks = 0;
    for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) {
      EXPECT_EQ((p + 2) % 74, 0u);
      ++breaks;
    }
    EXPECT_EQ(breaks, k.breaks);
    EXPECT_EQ(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0, k.endsWithBreak);
    EXPECT_EQ(text.find('='), std::string::npos);
  }
}

TEST(Armour, ShortCountsStillWriteOneBlockAndKeepTheRest) {
  TCrypt c;
  Fill(c, 3);
  const uint8_t third = c.FBuffer[16];
  std::string text;
  c.Encode(0, text);
  EXPECT_EQ(text.size(), 12u);
  EXPECT_EQ(c.FDataLen, 16);
  EXPECT_EQ(c.FBuffer[8], third);  // remaining blocks moved to the front
}

TEST(Armour, DecodingRestoresTheBytesWhateverSurroundsTheLetters) {
  TCrypt source;
  Fill(source, 13, 9);
  const std::vector<uint8_t> bytes(source.FBuffer.get(), source.FBuffer.get() + 104);
  std::string text;
  source.Encode(104, text);

  std::string noisy;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') continue;  // breaks removed
    if (i % 7 == 0) noisy += " \t\n";
    if (i % 11 == 0) noisy += "\x82\xA0-!";  // a double-byte character, punctuation
    noisy += text[i];
  }
  for (const std::string& variant : {text, noisy, "\x81\x40" + text + " ?!\r\n"}) {
    TCrypt c;
    ASSERT_EQ(c.Decode(variant), 104);
    EXPECT_EQ(std::memcmp(c.FBuffer.get(), bytes.data(), 104), 0);
  }
}

TEST(Armour, FirstLineDecodesToTheFirstSixBlocks) {
  const std::string text = EncodeBlocks(9, 3);
  TCrypt whole, head;
  whole.Decode(text);
  EXPECT_EQ(head.Decode(text.substr(0, 72)), 48);
  EXPECT_EQ(std::memcmp(whole.FBuffer.get(), head.FBuffer.get(), 48), 0);
}

TEST(Armour, IncompleteGroupsAndShortTexts) {
  const std::string text = EncodeBlocks(2);
  TCrypt c;
  EXPECT_EQ(c.Decode(text.substr(0, 13)), 8);
  EXPECT_EQ(c.Decode(text.substr(0, 11)), 6);
  EXPECT_EQ(std::memcmp(c.FAlphabet, kStandardAlphabet, 65), 0);  // no change before block 0 ends
  EXPECT_EQ(c.Decode(""), 0);
  EXPECT_EQ(c.Decode("=="), 0);
  // "=" is a letter of value 64, not padding: A = 0, then 64 << 5.
  c.Decode("A=A");
  EXPECT_EQ(c.FBuffer[0], 0x08);
  EXPECT_EQ(c.FBuffer[1], 0x00);
}

TEST(Armour, AlphabetChangesAfterTheFirstBlock) {
  struct Case {
    int byte, bit;
    char a, b;
  };
  for (const Case k : {Case{4, 1, 'B', 'h'}, Case{7, 5, 'e', '+'}}) {
    TCrypt c;
    Fill(c, 2);
    std::memset(c.FBuffer.get(), 0, 16);
    c.FBuffer[k.byte] = static_cast<uint8_t>(1 << k.bit);
    std::string text;
    c.Encode(16, text);
    EXPECT_EQ(c.FAlphabet[std::strchr(kStandardAlphabet, k.a) - kStandardAlphabet], k.b);
    EXPECT_EQ(c.FAlphabet[std::strchr(kStandardAlphabet, k.b) - kStandardAlphabet], k.a);
    // Block 1 is all zero: position 0 twice ("A") then... every letter of
    // it is "A", which never moves.
    EXPECT_EQ(text.substr(12), std::string(12, 'A'));
  }
  TCrypt c;
  const uint8_t all[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  c.ShuffleAlphabet(all);
  for (const char fixed : std::string("AHIPQXYfgnov34/=")) {
    const char* p = std::strchr(kStandardAlphabet, fixed);
    EXPECT_EQ(c.FAlphabet[p - kStandardAlphabet], fixed);
  }
}

// Every vector form of the letters writes what the portable form writes,
// whatever the pieces: at the first block, mid-line and in whole line pairs.
TEST(Armour, EveryLetterPathAsPortable) {
  std::vector<uint8_t> data(8 * 200);
  uint32_t seed = 5;
  for (uint8_t& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  auto letters = [&data](TTextPath path, const std::vector<size_t>& pieces) {
    TArmourEncoder encoder;
    std::string out;
    size_t at = 0;
    for (const size_t blocks : pieces) {
      std::string piece(TArmourEncoder::PieceLength(blocks), '?');
      piece.resize(encoder.Put(data.data() + 8 * at, blocks, piece.data(), path));
      out += piece;
      at += blocks;
    }
    return out;
  };
  const std::vector<std::vector<size_t>> cuts = {
      {200}, {1, 199}, {6, 12, 24, 158}, {5, 13, 11, 12, 23, 1, 135}, {12}, {13}, {11}, {0, 7, 37, 3, 96, 57}};
  for (const TTextPath path : {TTextPath::Sse2, TTextPath::Avx2, TTextPath::Avx512}) {
    if (!TextPathSupported(path)) continue;
    for (const auto& pieces : cuts) ASSERT_EQ(letters(path, pieces), letters(TTextPath::Portable, pieces)) << TextPathName(path);
  }
}

// Every vector form of reading gives the portable form's bytes, for whole
// armour in any pieces and for lines the vector form must leave alone.
TEST(Armour, EveryReadingPathAsPortable) {
  std::vector<uint8_t> data(8 * 100);
  uint32_t seed = 9;
  for (uint8_t& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  TArmourEncoder encoder;
  std::string armour(TArmourEncoder::PieceLength(100), '?');
  armour.resize(encoder.Put(data.data(), 100, armour.data(), TTextPath::Portable));
  const size_t line2 = 74, line5 = 4 * 74;
  std::vector<std::string> texts = {armour, armour.substr(0, 5 * 74 + 3)};
  for (const auto& [at, c] : std::vector<std::pair<size_t, char>>{{line2, '='},
                                                                   {line2 + 71, '\xC3'},
                                                                   {line5 + 10, ' '},
                                                                   {line5 + 72, '\n'},
                                                                   {line5 + 73, '\r'},
                                                                   {line2 + 100, '-'},
                                                                   {line2 + 140, '='},
                                                                   {line2 + 141, '-'},
                                                                   {line2 + 146, 'A'}}) {
    std::string t = armour;
    t[at] = c;
    texts.push_back(t);
  }
  // Every character of the first pair of lines the vector forms read, in
  // turn: the 65th letter, no letter, a byte past 0x7F.
  for (size_t at = line2; at < line2 + 148; ++at)
    for (const char c : {'=', ' ', '\xC3'}) {
      std::string t = armour;
      t[at] = c;
      texts.push_back(t);
    }
  // First and third letters worth 32 or more (never written): the first's
  // top bit falls off the group, the third's is ored into the second's.
  char alphabet[65];
  std::memcpy(alphabet, kStandardAlphabet, sizeof alphabet);
  ShuffleArmourAlphabet(alphabet, data.data() + 4);
  std::string high = armour;
  for (size_t g = 0; g < 48; ++g) {
    const size_t at = line2 + 3 * g + (g < 24 ? 0 : 2);
    high[at] = alphabet[63 - g % 32];
    high[at + 2] = alphabet[32 + g % 32];
  }
  texts.push_back(high);
  std::string quoted;
  for (size_t at = 0; at < armour.size(); at += 74) quoted += "> " + armour.substr(at, 74);
  texts.push_back(quoted);
  std::string unix_lines = armour;
  unix_lines.erase(std::remove(unix_lines.begin(), unix_lines.end(), '\r'), unix_lines.end());
  texts.push_back(unix_lines);
  auto bytes = [](const std::string& text, TTextPath path, size_t piece) {
    TArmourDecoder decoder;
    std::string out;
    for (size_t at = 0; at < text.size(); at += piece) {
      const size_t n = std::min(piece, text.size() - at);
      std::string got(TArmourDecoder::PieceBytes(n), '\0');
      got.resize(decoder.Put(text.data() + at, n, reinterpret_cast<uint8_t*>(got.data()), path));
      out += got;
    }
    return out;
  };
  ASSERT_EQ(bytes(armour, TTextPath::Portable, armour.size()), std::string(data.begin(), data.end()));
  for (const TTextPath path : {TTextPath::Sse2, TTextPath::Avx2, TTextPath::Avx512}) {
    if (!TextPathSupported(path)) continue;
    for (size_t t = 0; t < texts.size(); ++t)
      for (const size_t piece : {texts[t].size(), size_t{148}, size_t{200}, size_t{75}})
        ASSERT_EQ(bytes(texts[t], path, piece), bytes(texts[t], TTextPath::Portable, piece))
            << TextPathName(path) << " text " << t << " piece " << piece;
  }
}

}  // namespace
}  // namespace tavrin
