// A passphrase line as the Windows console gives it (UTF-16 units) made
// the UTF-8 that scrypt hashes, against the UTF-8 bytes of the characters
// as Unicode assigns them; half a character is refused, never replaced.
#include <gtest/gtest.h>

#include <string>

#include "cli/failure.h"
#include "cli/secret_prompt.h"

namespace tavrin::cli {
namespace {

TEST(ConsoleLine, Utf16UnitsBecomeTheirUtf8WithoutTheLineEnd) {
  struct {
    std::u16string Units;
    std::string Utf8;
  } const cases[] = {
      {u"abc\r\n", "abc"},
      // 日本語のパス: U+65E5 U+672C U+8A9E U+306E U+30D1 U+30B9.
      {{0x65E5, 0x672C, 0x8A9E, 0x306E, 0x30D1, 0x30B9, 0x000D, 0x000A},
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x91\xE3\x82\xB9"},
      // U+1F600 as its surrogate pair, after a space and é; a line end alone.
      {{0x00E9, 0x0020, 0xD83D, 0xDE00, 0x000A}, "\xC3\xA9 \xF0\x9F\x98\x80"},
      {u"\r\n", ""},
      {u"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Utf8);
    EXPECT_EQ(SecretOfConsoleLine(c.Units).View(), c.Utf8);
  }
}

TEST(ConsoleLine, HalfACharacterIsRefusedWithWhatToDo) {
  for (const std::u16string& units : {std::u16string{0x65E5, 0xD83D, 0x000D, 0x000A}, std::u16string{0xDE00, u'a'}}) {
    try {
      SecretOfConsoleLine(units);
      ADD_FAILURE() << "a lone surrogate was taken";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, kError);
      EXPECT_NE(f.message.find("--passphrase-file"), std::string::npos) << f.message;
    }
  }
}

}  // namespace
}  // namespace tavrin::cli
