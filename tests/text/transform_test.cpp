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

// A watch never seals armour again: two watchers on one clipboard, with
// other keys, would seal each other's results without end. Armour among
// a mail's words is the user's text, and a deliberate act seals anything.
TEST(WhatACopyBecomes, AWatchLeavesArmourUnderOtherKeysAsCopied) {
  TTextCipher cipher("master");
  const std::string theirs = TTextCipher("theirs").Encrypt(Varied(100), TPayloadForm::Utf8);
  std::string joined;
  for (const char c : theirs)
    if (c != '\r' && c != '\n') joined += c;
  const std::string age = "-----BEGIN AGE ENCRYPTED FILE-----\n"
                          "YWdlLWVuY3J5cHRpb24ub3JnL3YxCi0+IFgyNTUxOSBDeHpCTmpmMnFqNkhUc2dp\n"
                          "-----END AGE ENCRYPTED FILE-----\n";
  struct TCase {
    const char* name;
    std::string copy;
    bool leftWatching;  // watching, it stays as copied
  };
  const TCase cases[] = {
      {"armour under other keys", theirs, true},
      {"the same with a line break after it", theirs + "\r\n", true},
      {"the same on one line", joined, true},
      {"an age armour", age, true},
      {"other keys' armour quoted among words", "> said:\r\n> " + joined + "\r\nthanks", false},
      {"a word of letters", "Hello", false},
      {"a digest in hex", std::string(64, 'a'), false},
      {"letters of no whole block", std::string(40, 'Q'), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool watching : {true, false}) {
      TUtf8Copy copy(c.copy);
      TTransformOptions options;
      options.Watching = watching;
      const TTransformResult result = Transform(cipher, copy, options);
      if (watching && c.leftWatching) {
        EXPECT_EQ(result.Refusal, TRefusal::OtherKeys);
        EXPECT_NE(result.Reason.find("other keys"), std::string::npos) << result.Reason;
        continue;
      }
      ASSERT_FALSE(result.Refused()) << result.Reason;
      TUtf8Copy sealed(result.Text);
      EXPECT_EQ(Transform(cipher, sealed).Text, c.copy);
    }
  }
  // Armour under the keys opens, watching or not.
  const std::string armour = cipher.Encrypt(std::string("ours"), TPayloadForm::Utf8);
  TUtf8Copy ours(armour);
  TTransformOptions watching;
  watching.Watching = true;
  EXPECT_EQ(Transform(cipher, ours, watching).Text, "ours");
}

// The line breaks around a whole armour are the text's own, but for the
// line end the encoder writes after a last line of 72 letters.
TEST(WhatACopyBecomes, LineBreaksAroundAWholeArmourStayWithItsText) {
  TTextCipher cipher("master");
  const std::string text = "日本語 text";
  const std::string armour = cipher.Encrypt(text, TPayloadForm::Utf8);
  // A text whose armour fills its last line, which then ends in CR LF.
  std::string full, fullArmour;
  for (size_t n = 1; n < 400 && full.empty(); ++n) {
    fullArmour = cipher.Encrypt(Varied(n), TPayloadForm::Utf8);
    if (fullArmour.size() >= 2 && fullArmour.compare(fullArmour.size() - 2, 2, "\r\n") == 0) full = Varied(n);
  }
  ASSERT_FALSE(full.empty());
  std::string fullLf = fullArmour.substr(0, fullArmour.size() - 2) + "\n";
  struct TCase {
    std::string copy, opened;
  };
  const TCase cases[] = {
      {armour + "\r\n", text + "\r\n"},
      {armour + "\n", text + "\n"},
      {"\r\n" + armour, "\r\n" + text},
      {"\n\n" + armour + "\r\n\r\n", "\n\n" + text + "\r\n\r\n"},
      {fullArmour, full},
      {fullArmour + "\r\n", full + "\r\n"},
      {fullLf, full},
      {"\r\n" + fullArmour + "\n", "\r\n" + full + "\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.copy.substr(0, 8) + "..." + c.copy.substr(c.copy.size() - 6));
    TUtf8Copy copy(c.copy);
    const TTransformResult result = Transform(cipher, copy);
    EXPECT_TRUE(result.Opened);
    EXPECT_EQ(result.Text, c.opened);
  }
}

}  // namespace
}  // namespace tavrin
