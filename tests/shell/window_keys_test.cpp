// The properties window's keys do what a user expects, through real key
// presses: Alt+F4 closes it as Close does, Alt+letter right after it opens
// presses a button, and a refusal shows the field it refuses, on its page,
// without ever showing a key.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "main_form_fixture.h"
#include "store/inifile.h"
#include "support/win_support.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

// The characters of a UTF-8 text, one string each.
std::vector<std::string> CharactersOf(const std::string& utf8) {
  std::vector<std::string> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    out.push_back(utf8.substr(i, n));
    i += n;
  }
  return out;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

constexpr char kDistinctHotkeys[] = "[OPTION]\r\nTOGGLE=49242\r\nONECE=24644\r\nCLIPVIEW=1\r\n";

// Alt+F4 is the window's close, not the program's end: with two hotkeys
// alike the window stays, says why, and nothing is written.
TEST_F(Keyboard, AltF4WithEqualHotkeysKeepsTheProgramAndItsSettings) {
  Settings(kDistinctHotkeys);
  Open();
  const std::string before = ReadFileBytes(Path("Tavrin.ini"));
  form_->ToggleKey->SetHotKey(form_->OneShotKey->HotKey());
  form_->PageControl1->SetFocus();
  Settle();
  Press({VK_MENU, VK_F4});
  EXPECT_TRUE(WaitFor([&] { return HasText(boxes_.Boxes(), texts::Texts().SameHotkeys); }, 3000));
  Settle();
  ASSERT_NE(form_->Handle(), nullptr);  // still running
  EXPECT_TRUE(form_->Visible());
  EXPECT_FALSE(Application().Terminated);
  EXPECT_EQ(ReadFileBytes(Path("Tavrin.ini")), before);
  // Mended, Alt+F4 hides the window and the program goes on watching.
  form_->ToggleKey->SetHotKey(49242);
  form_->PageControl1->SetFocus();
  Settle();
  Press({VK_MENU, VK_F4});
  EXPECT_TRUE(WaitFor([&] { return !form_->Visible(); }, 3000));
  ASSERT_NE(form_->Handle(), nullptr);
  EXPECT_FALSE(Application().Terminated);
  Application().Terminated = false;
}

// The window opens with the focus where Alt+letter presses the buttons: the
// user who only wanted to close it closes it (or ends the program), and no
// hotkey changes.
TEST_F(Keyboard, AltLetterRightAfterTheWindowOpensPressesItsButton) {
  struct Case {
    WORD letter;  // 閉じる(&C), 終了(&X)
    bool ends;
  };
  for (const Case k : {Case{'C', false}, Case{'X', true}}) {
    SCOPED_TRACE(std::string(1, static_cast<char>(k.letter)));
    Settings(kDistinctHotkeys);
    Open();
    Press({VK_MENU, k.letter});
    if (k.ends) {
      EXPECT_TRUE(WaitFor([&] { return form_->Handle() == nullptr; }, 3000));
    } else {
      EXPECT_TRUE(WaitFor([&] { return !form_->Visible(); }, 3000));
      ASSERT_NE(form_->Handle(), nullptr);
      EXPECT_EQ(form_->ToggleKey->HotKey(), 49242);
      EXPECT_EQ(form_->OneShotKey->HotKey(), 24644);
      // Opened again: the same, not the field's hotkey.
      form_->P_SetupClick(form_.get());
      SetForegroundWindow(form_->Handle());
      Settle();
      Press({VK_MENU, k.letter});
      EXPECT_TRUE(WaitFor([&] { return !form_->Visible(); }, 3000));
      form_->ExitBtnClick(form_.get());
    }
    Application().Terminated = false;
    TIniFile ini(Path("Tavrin.ini"));
    EXPECT_EQ(ini.ReadInteger("OPTION", "TOGGLE", -1), 49242);
    EXPECT_EQ(ini.ReadInteger("OPTION", "ONECE", -1), 24644);
    asMain_.reset();
    form_.reset();
  }
}

// A hotkey field entered on purpose (reached by Tab) takes Alt+letter as
// the combination being set.
TEST_F(Keyboard, AHotkeyFieldReachedByTabTakesAltLetter) {
  Settings(kDistinctHotkeys);
  Open();
  for (int i = 0; i < 9 && !Focused("ToggleKey"); ++i) Press({VK_TAB});
  ASSERT_TRUE(Focused("ToggleKey"));
  Press({VK_MENU, 'C'});
  EXPECT_EQ(form_->ToggleKey->HotKey(), 0x8000 | 'C');
  EXPECT_TRUE(form_->Visible());
}

// The focus put back in a hotkey field by Windows (a box closed, the window
// activated again) is no entering on purpose: Alt+letter still presses the
// button, and Alt+F4 is still the window's.
TEST_F(Keyboard, AHotkeyFieldTheFocusMerelyRestsInLeavesAltToTheWindow) {
  Settings(kDistinctHotkeys);
  Open();
  ::SetFocus(form_->OneShotKey->Handle);  // not through the program's own call
  Settle();
  Press({VK_MENU, 'C'});
  EXPECT_TRUE(WaitFor([&] { return !form_->Visible(); }, 3000));
  EXPECT_EQ(form_->OneShotKey->HotKey(), 24644);
}

// A key refused names its field and the rule, never the key: the field is
// masked, and so is the box. The field is shown, on its page, with the focus.
TEST_F(Keyboard, KeyRefusalsNameTheFieldAndNeverShowTheKey) {
  Entries({Rec("alpha", "a")});
  Open();
  form_->PageControl1->SetActivePageIndex(1);
  form_->PageControl1Change(form_->PageControl1);
  struct Case {
    const char* field;
    const char* label;  // the field's label in the window
    const char* key;
  };
  const Case cases[] = {
      {"MasterKey", "Label3", "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A\xE3\x81\x8B\xE3\x81\x8D"
                              "\xE3\x81\x8F\xE3\x81\x91"},  // あいうえおかきくけ: 18 bytes
      {"MasterKey", "Label3", "\xE9\x8D\xB5\xF0\x9F\x98\x80"},  // 鍵😀
      {"SubKey", "Label2", "\xE3\x81\xAC\xE3\x81\xAD\xE3\x81\xAE\xE3\x81\xB2\xE3\x81\xB5\xE3\x81\xB8\xE3\x81\xBB"
                           "\xE3\x82\x80\xE3\x82\x81"},  // ぬねのひふへほむめ
      {"SubKey", "Label2", "\xF0\x9F\x90\x88"},  // 🐈
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.field) + " " + k.key);
    boxes_.Clear();
    form_->NickName->SetText("beta");
    form_->MasterKey->SetText(std::string(k.field) == "MasterKey" ? k.key : "b");
    form_->SubKey->SetText(std::string(k.field) == "SubKey" ? k.key : "");
    form_->NickName->SetFocus();
    Settle();
    Press({VK_RETURN});
    ASSERT_TRUE(WaitFor([&] { return !boxes_.Boxes().empty(); }));
    Settle();
    const std::string text = boxes_.Boxes()[0].text;
    std::string shown;
    for (const std::string& c : CharactersOf(k.key))
      if (text.find(c) != std::string::npos) shown += c;
    EXPECT_EQ(shown, "") << text;
    EXPECT_NE(text.find(form_->Control(k.label)->Text()), std::string::npos) << text;
    EXPECT_EQ(form_->List().Count(), 1);
    EXPECT_EQ(form_->PageControl1->ActivePageIndex(), 1);
    EXPECT_TRUE(Focused(k.field));
  }
}

// A setting refused at Close is shown where it is: its page in front, the
// focus in it.
TEST_F(Keyboard, ARefusedSettingIsShownOnItsPage) {
  struct Case {
    const char* ini;
    int from;  // the page in front when Close is pressed
    const char* field;
    int page;
    const char* told;
  };
  const Case cases[] = {
      {"[OPTION]\r\nCLIPVIEW=1\r\nCLEARAFTER=30\r\n", 0, "ClearDelay", 2, texts::Texts().ClearDelayRange},
      {"[OPTION]\r\nCLIPVIEW=1\r\nTOGGLE=49242\r\nONECE=24644\r\n", 1, "OneShotKey", 0, texts::Texts().SameHotkeys},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.field);
    Settings(k.ini);
    Open();
    boxes_.Clear();
    if (std::string(k.field) == "ClearDelay") form_->ClearDelay->SetText("5");
    else form_->OneShotKey->SetHotKey(form_->ToggleKey->HotKey());
    form_->PageControl1->SetActivePageIndex(k.from);
    form_->PageControl1Change(form_->PageControl1);
    form_->PageControl1->SetFocus();
    Settle();
    Press({VK_MENU, 'C'});
    ASSERT_TRUE(WaitFor([&] { return HasText(boxes_.Boxes(), k.told); }));
    Settle();
    EXPECT_TRUE(form_->Visible());
    EXPECT_EQ(form_->PageControl1->ActivePageIndex(), k.page);
    EXPECT_TRUE(IsWindowVisible(form_->PageControl1->Pages[static_cast<size_t>(k.page)]->Handle));
    EXPECT_TRUE(Focused(k.field));
    form_->ExitBtnClick(form_.get());
    Application().Terminated = false;
    asMain_.reset();
    form_.reset();
  }
}

// A name or a path stands as it is, never followed by a full stop that is
// not its own; a sentence ends as its language ends it ("。" in Japanese).
TEST_F(Keyboard, MessagesEndAsTheirLanguageDoes) {
  Entries({Rec("alpha", "a")});
  Open();
  const bool japanese = Application().Language != "en";
  const std::string stop = japanese ? "\xE3\x80\x82" : ".";
  struct Case {
    int page;
    const char* field;
    const char* typed;
    const char* tail;  // how the box ends
  };
  const Case cases[] = {
      {1, "NickName", "   ", nullptr},
      {1, "NickName", "ProjectAlphaTeam1", "ProjectAlphaTeam1"},
      {1, "NickName", "M\xC3\xBCller\xF0\x9F\x98\x80", "M\xC3\xBCller\xF0\x9F\x98\x80"},
      {2, "ProgramName", "C:\\Tools\\Code.exe", "C:\\Tools\\Code.exe"},
      {2, "ProgramName", "   ", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.field) + " [" + k.typed + "]");
    boxes_.Clear();
    form_->PageControl1->SetActivePageIndex(k.page);
    form_->PageControl1Change(form_->PageControl1);
    auto* field = form_->Find<ui::TEdit>(k.field);
    field->SetText(k.typed);
    if (k.page == 1) form_->MasterKey->SetText("k");
    field->SetFocus();
    Settle();
    Press({VK_RETURN});
    ASSERT_TRUE(WaitFor([&] { return !boxes_.Boxes().empty(); }));
    const std::string text = boxes_.Boxes()[0].text;
    if (k.tail) {
      EXPECT_TRUE(EndsWith(text, k.tail)) << text;
    } else {
      EXPECT_TRUE(EndsWith(text, stop)) << text;
    }
    if (japanese) {
      EXPECT_FALSE(EndsWith(text, ".")) << text;
    }
  }
}

}  // namespace
}  // namespace tavrin
