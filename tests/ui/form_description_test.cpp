// The text form of window designs: words, quotes, comments and errors.
#include <gtest/gtest.h>

#include "ui/form_description.h"

namespace tavrin::ui {
namespace {

TEST(FormDescription, ComponentsInOrderWithTheirSettings) {
  const auto design = ParseFormDescription(
      "# a comment\r\n"
      "form MainForm width=392 caption=\"Two words\" \r\n"
      "\n"
      "label Label1 parent=Box left=20 caption=\"say \"\"hi\"\"\" empty=\"\"\n"
      "menuitem N8 caption=-\n");
  ASSERT_EQ(design.size(), 3u);
  EXPECT_EQ(design[0].Kind, "form");
  EXPECT_EQ(design[0].Name, "MainForm");
  EXPECT_EQ(design[0].Int("width"), 392);
  EXPECT_EQ(design[0].Str("caption"), "Two words");
  EXPECT_EQ(design[1].Str("caption"), "say \"hi\"");
  EXPECT_TRUE(design[1].Has("empty"));
  EXPECT_EQ(design[1].Int("top", 7), 7);
  EXPECT_EQ(design[2].Str("caption"), "-");
}

TEST(FormDescription, ShiftJisBytesPassThrough) {
  // "表" is 0x95 0x5C in Shift-JIS: its trail byte is a backslash.
  const auto design = ParseFormDescription("label L caption=\"\x95\x5C\x8E\xA6\"\n");
  EXPECT_EQ(design[0].Str("caption"), "\x95\x5C\x8E\xA6");
}

// A text in another language where the design has it, else its own.
TEST(FormDescription, TextsInTheLanguageAskedFor) {
  const auto design = ParseFormDescription("label L caption=\"登録名\" caption.en=Name item0=有効\n");
  ASSERT_EQ(design.size(), 1u);
  EXPECT_EQ(design[0].Text("caption", "ja"), "登録名");
  EXPECT_EQ(design[0].Text("caption", "en"), "Name");
  EXPECT_EQ(design[0].Text("item0", "en"), "有効");  // not translated: the design's own
  EXPECT_EQ(design[0].Text("missing", "en"), "");
}

TEST(FormDescription, Errors) {
  EXPECT_THROW(ParseFormDescription("label\n"), EFormError);
  EXPECT_THROW(ParseFormDescription("label L caption=\"open\n"), EFormError);
  EXPECT_THROW(ParseFormDescription("label L junk\n"), EFormError);
  const auto design = ParseFormDescription("label L width=12px\n");
  EXPECT_THROW(design[0].Int("width"), EFormError);
}

}  // namespace
}  // namespace tavrin::ui
