// Undoing the last replacement and clearing decrypted text, in process
// with the real (Wine) clipboard.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "main_form_fixture.h"
#include "store/text_cipher.h"
#include "win_support.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

// What the menu would offer now.
bool UndoOffered(TMainForm& form) {
  form.ShowClipboardItems();
  return form.Undo1->Enabled;
}

// Each copy comes back exactly as copied (sealed or opened), from the menu
// or the hotkey, and is not processed again.
TEST_F(MainForm, UndoPutsBackTheCopyExactly) {
  Entries({Rec("alpha", "alpha-key")});
  Settings("[OPTION]\r\nCLIPVIEW=0\r\nPASSID=alpha\r\n");
  Start();
  struct Case {
    std::string copy;
    bool hotkey;
  };
  const Case cases[] = {
      {"日本語のテキスト 😀\r\n二行目", false},
      {TTextCipher("alpha-key").Encrypt("秘密 🔑 café"), true},  // opened, then sealed again
      {"  spaces kept \t", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.copy);
    const std::string result = CopyAndWait(k.copy);
    ASSERT_NE(result, k.copy);
    EXPECT_TRUE(UndoOffered(*form_));
    if (k.hotkey) form_->HotKeyAction(2);
    else form_->UndoClick(form_->Undo1);
    EXPECT_EQ(GetClipboardText(), k.copy);
    Pump(300);
    EXPECT_EQ(GetClipboardText(), k.copy);  // not processed again
    EXPECT_FALSE(UndoOffered(*form_));      // once
  }
}

// Only while the clipboard holds the result: a later copy, or the result
// cleared, is never written over.
TEST_F(MainForm, UndoOnlyWhileTheResultIsThere) {
  Entries({Rec("alpha", "alpha-key")});
  Settings("[OPTION]\r\nCLIPVIEW=0\r\nPASSID=alpha\r\n");
  Start();
  CopyAndWait("first");
  form_->SetWatchMode(false);  // a later copy stays as copied
  EXPECT_TRUE(UndoOffered(*form_));
  SetClipboardText("later");
  Pump(100);
  EXPECT_FALSE(UndoOffered(*form_));
  form_->UndoClick(form_->Undo1);
  form_->HotKeyAction(2);
  EXPECT_EQ(GetClipboardText(), "later");

  // A copy left alone in watch mode ends the undo as well.
  form_->SetWatchMode(true);
  CopyAndWait("second");
  SetClipboardText("");
  Pump(300);
  form_->UndoClick(form_->Undo1);
  EXPECT_EQ(GetClipboardText(), "");
}

}  // namespace
}  // namespace tavrin
