// The one rule of what a copy becomes: armour opens, whole or among other
// lines; other text is sealed; a copy the rule will not change comes back
// refused, as a value.
#include <gtest/gtest.h>

#include <string>

#include "text/transform.h"

namespace tavrin {
namespace {

std::string Varied(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

TEST(WhatACopyBecomes, EachKindOfCopy) {
  TTextCipher cipher("master", "sub");
  const std::string armour = cipher.Encrypt(std::string("日本語 text"), TPayloadForm::Utf8);
  const std::string cut = cipher.Encrypt(Varied(300), TPayloadForm::Utf8).substr(0, 150);
  struct TCase {
    const char* name;
    std::string copy;
    bool partial;
    TRefusal refusal;
    bool opened;
    std::string text;  // the opened text; for a sealed copy, what its armour opens to
  };
  const TCase cases[] = {
      {"plain text is sealed", "plain words", false, TRefusal::None, false, "plain words"},
      {"Japanese is sealed", "日本語", false, TRefusal::None, false, "日本語"},
      {"armour opens", armour, false, TRefusal::None, true, "日本語 text"},
      {"quoted armour opens in place", "> said:\r\n" + armour + "\r\n-- \r\nend", false, TRefusal::None, true,
       "> said:\r\n日本語 text\r\n-- \r\nend"},
      {"armour cut short is refused", cut, false, TRefusal::CutShort, false, ""},
      {"no UTF-8 is refused", "\xff\xfe", false, TRefusal::NotText, false, ""},
      {"a zero byte is refused", std::string("a\0b", 3), false, TRefusal::ZeroByte, false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TUtf8Copy copy(c.copy);
    const TTransformResult result = Transform(cipher, copy);
    EXPECT_EQ(result.Refusal, c.refusal);
    EXPECT_EQ(result.Opened, c.opened);
    if (result.Refused()) {
      EXPECT_FALSE(result.Reason.empty());
      continue;
    }
    if (c.opened) {
      EXPECT_EQ(result.Text, c.text);
    } else {
      TUtf8Copy sealed(result.Text);
      const TTransformResult back = Transform(cipher, sealed);
      EXPECT_TRUE(back.Opened);
      EXPECT_EQ(back.Text, c.text);
    }
  }
}

TEST(WhatACopyBecomes, PartialGivesTheWholeBlocksOfArmourCutShort) {
  TTextCipher cipher("master");
  const std::string cut = cipher.Encrypt(Varied(300), TPayloadForm::Utf8).substr(0, 150);
  TUtf8Copy copy(cut);
  bool told = false;
  TTransformOptions options;
  options.Partial = true;
  options.CutShortTold = [&told](bool) { told = true; };
  const TTransformResult result = Transform(cipher, copy, options);
  EXPECT_FALSE(result.Refused());
  EXPECT_TRUE(result.Opened && result.CutShort && told);
  EXPECT_EQ(result.Text, Varied(300).substr(0, result.Text.size()));
}

TEST(WhatACopyBecomes, BytesOfNoTextGoOutAsTheyAreWhenTheRoadTakesThem) {
  TTextCipher cipher("master");
  const std::string armour = cipher.Encrypt(std::string("\xff\xfe"), TPayloadForm::Utf8);
  TUtf8Copy refusing(armour);
  EXPECT_EQ(Transform(cipher, refusing).Refusal, TRefusal::NotText);
  TUtf8Copy raw(armour, true);
  const TTransformResult result = Transform(cipher, raw);
  EXPECT_TRUE(result.Opened && raw.Raw);
  EXPECT_EQ(result.Text, "\xff\xfe");
}

}  // namespace
}  // namespace tavrin
