// The encodings under age's keys and header, against published answers:
// Bech32 (BIP 173's test strings, the age format's example key), canonical
// base64, and HKDF-SHA-256 (RFC 5869).
#include <gtest/gtest.h>
#include <sodium.h>

#include <cctype>
#include <string>
#include <vector>

#include "age/base64.h"
#include "age/bech32.h"
#include "age/hkdf.h"
#include "age/x25519.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

using testing::FromHex;

// Runs the codecs both ways where they have two: good input must come back as it was, and bad
// input must be refused. Hex turns raw bytes into digits, high half first, so results compare with
// the expected strings and a mismatch prints readably. Base64 is tried at two levels: whole
// strings with their short ends, then bare groups of three bytes and four letters on each path the
// machine supports, with a guard byte past the buffers. The tests share no state and can run in
// any order.
std::string Hex(const uint8_t* data, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) (s += kDigits[data[i] >> 4]) += kDigits[data[i] & 15];
  return s;
}

TEST(Bech32, Bip173ValidStringsDecodeAndEncodeBack) {
  for (const char* s : {"A12UEL5L", "a12uel5l",
                              "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
                              "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
                              "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w", "?1ezyfcl"}) {
    SCOPED_TRACE(s);
    TSecretString hrp;
    TSecretBytes data;
    ASSERT_TRUE(Bech32Decode(s, hrp, data));
    // The encoder answers in lower case whatever the case of the string decoded: A12UEL5L must
    // come back as a12uel5l.
    std::string lower(s);
    // The cast keeps a negative char from reaching tolower, where it would be undefined.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Bech32Encode(hrp.View(), data.data(), data.size()).View(), lower);
  }
}

TEST(Bech32, Bip173InvalidStringsAreRefused) {
  // The literals are split after the escape because a hex escape takes in each hex digit that
  // follows: "\x201" would be one character. Among the reasons to refuse are a missing separator,
  // an empty readable part before the 1, and mixed case in the last string.
  for (const std::string& s : {std::string("\x20" "1nwldj5"), std::string("\x7f" "1axkwrx"),
                              std::string("\x80" "1eym55h"), std::string("pzry9x0s0muk"),
                              std::string("1pzry9x0s0muk"), std::string("x1b4n0q5v"), std::string("li1dgmt3"),
                              std::string("de1lg7wt\xff"), std::string("A1G7SGD8"), std::string("10a06t8"),
                              std::string("1qzzfhee"), std::string("a12UEL5L")}) {
    SCOPED_TRACE(s);
    TSecretString hrp;
    TSecretBytes data;
    EXPECT_FALSE(Bech32Decode(s, hrp, data));
  }
}

// The example key of the age format's description, and its recipient.
TEST(Bech32, TheFormatsExampleIdentityGivesItsRecipient) {
  const auto id =
      TAgeX25519Identity::Parse("AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX");
  // Stops the test here on a failed parse, since the next lines dereference the optional.
  ASSERT_TRUE(id);
  EXPECT_EQ(id->Recipient().Encode(), "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj");
  EXPECT_EQ(id->Encode().View(), "AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX");
  // One letter changed: the checksum catches it.
  EXPECT_FALSE(TAgeX25519Identity::Parse("AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEY"));
  EXPECT_FALSE(TAgeX25519Recipient::Parse("age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwk"));
  // A recipient is not an identity, nor the reverse.
  EXPECT_FALSE(TAgeX25519Identity::Parse("age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj"));
}

// Two letters at the end carry 12 bits for one byte, and the four to spare must be zero. "Zg" is
// 25 and 32, or 011001 100000: 0x66 and 0000. "Zh" leaves 0001 and is refused, so a byte string
// has one spelling. "Z" and "Zm9vY" end in a single letter, whose 6 bits can't fill a byte.
TEST(Base64, CanonicalUnpaddedOnly) {
  struct {
    const char* Text;
    const char* Hex;  // nullptr: refused
  } const cases[] = {
      {"", ""},         {"Zg", "66"},    {"Zm8", "666f"}, {"Zm9v", "666f6f"}, {"Zm9vYg", "666f6f62"},
      {"Zh", nullptr},  {"Zm9=", nullptr}, {"Zg==", nullptr}, {"Z", nullptr}, {"Zm9vY", nullptr},
      {"Zm-v", nullptr}, {"Zm9\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    std::vector<uint8_t> out;
    const bool good = DecodeBase64Unpadded(c.Text, out);
    if (c.Hex == nullptr) {
      EXPECT_FALSE(good);
      // A refusal must leave nothing behind, even after good groups: "Zm9vY" starts with the valid
      // "Zm9v".
      EXPECT_TRUE(out.empty());
    } else {
      ASSERT_TRUE(good);
      EXPECT_EQ(Hex(out.data(), out.size()), c.Hex);
      EXPECT_EQ(Base64Unpadded(out.data(), out.size()), c.Text);
    }
  }
}

// Each path's letters are libsodium's for any count of groups, and read
// back; a character outside the alphabet is refused wherever it stands.
TEST(Base64, EveryPathWritesLibsodiumsLettersAndRefusesOthers) {
  for (const TBase64Path path : {TBase64Path::Portable, TBase64Path::Avx2}) {
    // AVX2 instructions would fault on a processor without them.
    if (!Base64PathSupported(path)) continue;
    SCOPED_TRACE(static_cast<int>(path));
    // An AVX2 register holds 32 letters, or 8 groups, so 1 to 40 groups cover inputs shorter than
    // a register, whole multiples of it and the tails between.
    for (size_t groups = 1; groups <= 40; ++groups) {
      std::vector<uint8_t> bytes(groups * 3);
      randombytes_buf(bytes.data(), bytes.size());
      if (groups == 40) bytes.assign(bytes.size(), 0xFF);  // every value 63 ('/')
      std::string letters(groups * 4 + 1, '!');  // one past: never written
      PutBase64Groups(bytes.data(), groups, letters.data(), path);
      // The extra place is for the closing zero that libsodium writes. Whole groups need no
      // padding, so its padded variant gives the same letters.
      std::string expected(groups * 4 + 1, '\0');
      sodium_bin2base64(expected.data(), expected.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
      EXPECT_EQ(letters.substr(0, groups * 4), expected.substr(0, groups * 4));
      EXPECT_EQ(letters.back(), '!');
      // The last byte is a guard: a 32-byte store would be wider than the 24 bytes that 32 letters
      // decode to, and must not spill past the end.
      std::vector<uint8_t> back(groups * 3 + 1, 0xA5);
      ASSERT_TRUE(GetBase64Groups(letters.data(), groups, back.data(), path));
      EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end() - 1), bytes);
      EXPECT_EQ(back.back(), 0xA5);
    }
    const std::string good = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    // The 104 letters make 26 groups, or 78 bytes, which fit.
    uint8_t out[80];
    ASSERT_TRUE(GetBase64Groups(good.data(), good.size() / 4, out, path));
    // Both ends of the first 32 letters, a place inside them, the start of the next 32, and the
    // last letter, which lies in the tail of 8 after three registers.
    for (size_t at : {size_t{0}, size_t{17}, size_t{31}, size_t{32}, good.size() - 1})
      for (int c = 0; c < 256; ++c) {
        std::string text = good;
        text[at] = static_cast<char>(c);
        // '=' counts as a stranger here: groups are whole and take no padding.
        const bool letter = (c < 128 && std::isalnum(c) != 0) || c == '+' || c == '/';
        EXPECT_EQ(GetBase64Groups(text.data(), text.size() / 4, out, path), letter) << at << " " << c;
      }
  }
}

// RFC 5869's SHA-256 cases 1 and 3: the first 32 bytes of their output.
TEST(Hkdf, Rfc5869Answers) {
  const std::vector<uint8_t> ikm(22, 0x0b);
  const std::vector<uint8_t> salt = FromHex("000102030405060708090a0b0c");
  const std::vector<uint8_t> info = FromHex("f0f1f2f3f4f5f6f7f8f9");
  uint8_t out[32];
  HkdfSha256(ikm.data(), ikm.size(), salt.data(), salt.size(),
             std::string_view(reinterpret_cast<const char*>(info.data()), info.size()), out);
  // HKDF's output comes in blocks of 32 bytes, and the first doesn't depend on how many are
  // wanted, so it equals the start of the RFC's longer answer.
  EXPECT_EQ(Hex(out, 32), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf");
  HkdfSha256(ikm.data(), ikm.size(), nullptr, 0, "", out);
  EXPECT_EQ(Hex(out, 32), "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d");
}

}  // namespace
}  // namespace tavrin
