// The program on a protected store: opened at start by the account without
// a word, or by its passphrase; locked, nothing is sealed or opened and
// copies stay as copied; protected from the password page.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main_form_fixture.h"
#include "shell/passphrase_forms.h"
#include "store/inifile.h"
#include "store/protected_store.h"
#include "support/win_support.h"
#include "system/utf16.h"
#include "text/text_cipher.h"

namespace tavrin::testing {
namespace {

constexpr TPassphraseCost kCheap{1, 8};

class ProtectedProgram : public MainForm {
 protected:
  // A store of these entries protected by "pw" (and the account when asked).
  void ProtectedEntries(const std::vector<TPasswdRec>& recs, bool account) {
    Entries(recs);
    TNewSlots slots;
    slots.Passphrase = TSecretString("pw");
    slots.Cost = kCheap;
    slots.Account = account;
    TStoreUnlock unlock;
    ProtectStore(Path("Tavrin.dat"), TPasswdList().FStoreKey, slots, unlock);
  }
  // The program with its passphrase window answered from a list (nothing
  // past its end: Cancel); what the window was told each time is kept.
  void StartAnswering(std::vector<std::optional<std::string>> answers) {
    answers_ = std::move(answers);
    form_ = std::make_unique<TMainForm>();
    form_->AskPassphrase = [this](const std::string& told, int waitSeconds) -> std::optional<TSecretString> {
      told_.push_back(told);
      waits_.push_back(waitSeconds);
      if (asked_ >= answers_.size()) return std::nullopt;
      const std::optional<std::string>& answer = answers_[asked_++];
      if (!answer) return std::nullopt;
      return TSecretString(*answer);
    };
    form_->Create();
    Pump(200);
  }
  std::vector<std::optional<std::string>> answers_;
  size_t asked_ = 0;
  std::vector<std::string> told_;
  std::vector<int> waits_;
};

// Only a passphrase: asked at start; a wrong one is told and asked again,
// the right one opens the store with its active entry.
TEST_F(ProtectedProgram, APassphraseOnlyStoreAsksAtStart) {
  ProtectedEntries({Rec("Family", "f"), Rec("Zed", "z")}, false);
  Settings("[OPTION]\r\nPASSID=Zed\r\n");
  StartAnswering({"wrong", "pw"});
  ASSERT_TRUE(WaitFor([&] { return !form_->Locked(); }));
  EXPECT_EQ(told_, (std::vector<std::string>{"", texts::Texts().PassphraseWrong}));
  EXPECT_EQ(form_->List().Count(), 2);
  EXPECT_EQ(form_->List().GetName(form_->List().FActive), "Zed");
  const ui::TClipboardResult sealed = form_->TransformText("to Zed");
  EXPECT_EQ(TTextCipher("z").DecryptText(sealed.Text), "to Zed");
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// Cancel starts it locked: a copy stays as copied, the icon and the menu
// say locked, and the one-shot hotkey asks; with the passphrase it opens
// and the hotkey does its work. The file is never touched meanwhile.
TEST_F(ProtectedProgram, LockedCopiesStayAsCopied) {
  ProtectedEntries({Rec("Zed", "z")}, false);
  Settings("[OPTION]\r\nPASSID=Zed\r\nCLIPVIEW=1\r\n");
  const std::string before = ReadFileBytes(Path("Tavrin.dat"));
  StartAnswering({std::nullopt, "pw"});
  ASSERT_TRUE(WaitFor([&] { return asked_ == 1 && told_.size() == 1; }));
  EXPECT_TRUE(form_->Locked());
  form_->SetWatchMode(true);
  SetClipboardText("a plain copy");
  Pump(1500);
  EXPECT_EQ(GetClipboardText(), "a plain copy");
  EXPECT_TRUE(boxes_.Boxes().empty());  // left alone, not refused
  EXPECT_THROW(form_->TransformText("a plain copy"), std::runtime_error);
  EXPECT_EQ(form_->TrayIcon().Tip(), texts::Texts().LockedTip);
  form_->ShowMenuState();
  EXPECT_TRUE(form_->LockItem->Visible);
  EXPECT_EQ(form_->LockItem->Caption, texts::Texts().UnlockItem);
  form_->SetWatchMode(false);
  form_->HotKeyAction(0);  // one shot: asks, opens, seals
  EXPECT_FALSE(form_->Locked());
  ASSERT_TRUE(WaitFor([&] { return GetClipboardText() != "a plain copy"; }));
  EXPECT_EQ(TTextCipher("z").DecryptText(GetClipboardText()), "a plain copy");
  form_->ExitBtnClick(form_.get());
  EXPECT_EQ(ReadFileBytes(Path("Tavrin.dat")), before);
  EXPECT_EQ(TIniFile(Path("Tavrin.ini")).ReadString("OPTION", "PASSID", "?"), "Zed");
}

// Wrong passphrases in a row: the first three are asked again at once,
// each after that waits longer.
TEST_F(ProtectedProgram, WrongPassphrasesInARowWaitLonger) {
  ProtectedEntries({Rec("Zed", "z")}, false);
  StartAnswering({"a", "b", "c", "d", "e", std::nullopt});
  ASSERT_TRUE(WaitFor([&] { return waits_.size() == 6; }));
  EXPECT_EQ(waits_, (std::vector<int>{0, 0, 0, 2, 4, 8}));
  EXPECT_TRUE(form_->Locked());
  EXPECT_EQ(UnlockWaitSeconds(100), 30);
}

// With an account slot the store opens at start without a word; Lock
// forgets it (the list empty, copies as copied) and the next unlock opens
// it again by the account. The Windows account slot is Wine's here.
TEST_F(ProtectedProgram, TheAccountOpensItWithoutAWordAndLockForgetsIt) {
  ProtectedEntries({Rec("Zed", "z")}, true);
  Settings("[OPTION]\r\nPASSID=Zed\r\n");
  StartAnswering({});
  EXPECT_FALSE(form_->Locked());
  EXPECT_TRUE(told_.empty());
  EXPECT_EQ(form_->List().Count(), 1);
  form_->LockClick(form_.get());
  EXPECT_TRUE(form_->Locked());
  EXPECT_EQ(form_->List().Count(), 0);
  EXPECT_THROW(form_->TransformText("x"), std::runtime_error);
  EXPECT_TRUE(form_->Unlock());
  EXPECT_TRUE(told_.empty());
  EXPECT_EQ(form_->List().GetName(form_->List().FActive), "Zed");
}

// The password page protects a store of the older format: the same
// entries, sealed, the older backup gone; the next start opens it by the
// account. A copy in the older format is saved after its warning.
TEST_F(ProtectedProgram, ThePasswordPageProtectsAndSavesAnOlderCopy) {
  Entries({Rec("Zed", "z")});
  Entries({Rec("Zed", "z"), Rec("Yew", "y")});  // a backup of the older format
  StartAnswering({});
  EXPECT_FALSE(form_->Locked());
  EXPECT_TRUE(form_->ProtectBtn->Enabled());
  form_->AskProtection = [](bool accountSlot) {
    EXPECT_TRUE(accountSlot);
    TNewSlots slots;
    slots.Passphrase = TSecretString("pw");
    slots.Cost = kCheap;
    slots.Account = true;
    return std::optional<TNewSlots>(std::move(slots));
  };
  form_->ProtectClick(form_->ProtectBtn);
  for (const char* name : {"Tavrin.dat", "Tavrin.dat.bak"}) {
    const std::string bytes = ReadFileBytes(Path(name));
    EXPECT_EQ(bytes.substr(0, 8), "TAVRINPS") << name;
  }
  EXPECT_FALSE(form_->ProtectBtn->Enabled());
  EXPECT_EQ(form_->List().Count(), 2);
  form_->ChooseOlderCopyFile = [this] { return Path("older.dat"); };
  form_->OlderCopyClick(form_->OlderCopyBtn);
  ASSERT_TRUE(WaitFor([&] { return HasText(boxes_.Boxes(), texts::Texts().OlderCopyWarning); }));
  TPasswdList older;
  older.LoadFromFile(Path("older.dat"));
  EXPECT_EQ(older.Records(), form_->List().Records());
  form_->ExitBtnClick(form_.get());
  form_.reset();
  StartAnswering({});
  EXPECT_FALSE(form_->Locked());
  EXPECT_TRUE(told_.empty());
  EXPECT_EQ(form_->List().Count(), 2);
}

// The passphrase window itself, by the keyboard: the field has the focus,
// Enter opens with what was typed; a second time Esc cancels.
TEST_F(ProtectedProgram, ThePassphraseWindowTakesTheKeyboard) {
  Application().MainForm = nullptr;
  std::thread typist([] {
    HWND window = nullptr;
    for (int i = 0; i < 100 && !window; ++i) {
      Sleep(50);
      window = FindWindowW(nullptr, WideOfUtf8(ui::Application().Language == "en" ? "Unlock the password file"
                                                                                 : "パスワードファイルのロック解除")
                                         .c_str());
    }
    Sleep(200);
    SetForegroundWindow(window);
    PressKeys({'P'});
    PressKeys({'W'});
    PressKeys({VK_RETURN});
  });
  TUnlockForm form;
  const std::optional<TSecretString> typed = form.Ask("", 0);
  typist.join();
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->View(), "pw");
  std::thread canceller([] {
    Sleep(500);
    PressKeys({VK_ESCAPE});
  });
  EXPECT_FALSE(form.Ask(texts::Texts().PassphraseWrong, 0));
  canceller.join();
}

// The password page's protect button, outside the Tab order, answers its
// letter.
TEST_F(Keyboard, ProtectAnswersItsLetter) {
  Entries({Rec("Zed", "z")});
  Open();
  bool asked = false;
  form_->AskProtection = [&](bool) {
    asked = true;
    return std::optional<TNewSlots>();
  };
  form_->PageControl1->SetActivePageIndex(1);
  form_->PageControl1Change(form_->PageControl1);
  form_->NameList->SetFocus();
  Press({VK_MENU, 'P'});
  EXPECT_TRUE(asked);
  const std::string bytes = ReadFileBytes(Path("Tavrin.dat"));
  EXPECT_NE(bytes.substr(0, 8), "TAVRINPS");  // cancelled: as it was
}

}  // namespace
}  // namespace tavrin::testing
