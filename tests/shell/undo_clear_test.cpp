// Undoing the last replacement, clearing decrypted text and the word told
// after each replacement, in process with the real (Wine) clipboard.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "main_form_fixture.h"
#include "store/inifile.h"
#include "text/text_cipher.h"
#include "text/text_payload.h"
#include "support/win_support.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

// What the menu would offer now.
bool UndoOffered(TMainForm& form) {
  form.ShowMenuState();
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
      {TTextCipher("alpha-key").Encrypt(PayloadOfText("秘密 🔑 café")), true},  // opened, then sealed again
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

// The undo's own hotkey, typed; set like the others, and never one key for
// two of them.
TEST_F(MainForm, UndoHotkeyFromTheKeyboardAndRefusedWhenTaken) {
  Entries({Rec("alpha", "alpha-key")});
  Settings("[OPTION]\r\nTOGGLE=49242\r\nCLIPVIEW=0\r\nPASSID=alpha\r\nUNDO=$6055\r\n");  // Ctrl+Shift+U
  Start();
  EXPECT_EQ(form_->UndoKey->HotKey(), 0x6055);
  const std::string copy = "typed back 😀";
  ASSERT_NE(CopyAndWait(copy), copy);
  PressKeys({VK_CONTROL, VK_SHIFT, 'U'});
  EXPECT_TRUE(WaitFor([&] { return GetClipboardText() == copy; }, 3000));

  form_->P_SetupClick(form_.get());
  for (const uint16_t taken : {uint16_t{49242}, uint16_t{0x6044}}) {
    form_->OneShotKey->SetHotKey(0x6044);
    form_->UndoKey->SetHotKey(taken);
    EXPECT_THROW(form_->CloseBtnClick(form_.get()), std::runtime_error);
    EXPECT_TRUE(form_->Visible());
  }
  form_->UndoKey->SetHotKey(0x6056);
  form_->CloseBtnClick(form_.get());
  EXPECT_FALSE(form_->Visible());
  form_->ExitBtnClick(form_.get());
  EXPECT_EQ(TIniFile(Path("Tavrin.ini")).ReadInteger("OPTION", "UNDO", 0), 0x6056);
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

// Another program that opens the clipboard for a while when told: right
// after the program's write, before it reads its result back.
class TClipboardHolder {
 public:
  explicit TClipboardHolder(DWORD milliseconds) : FFor(milliseconds) {
    FGo = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    FTaken = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    FThread = std::thread([this] { Run(); });
  }
  ~TClipboardHolder() {
    FQuit = true;
    SetEvent(FGo);
    FThread.join();
    CloseHandle(FGo);
    CloseHandle(FTaken);
  }
  // Takes the clipboard now; returns once it is held.
  void Hold() {
    SetEvent(FGo);
    WaitForSingleObject(FTaken, 3000);
  }
  int Held() const { return FHeld; }

 private:
  void Run() {
    HWND w = CreateWindowExW(0, L"STATIC", L"neighbour", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    while (WaitForSingleObject(FGo, INFINITE) == WAIT_OBJECT_0 && !FQuit) {
      while (!OpenClipboard(w)) Sleep(1);
      ++FHeld;
      SetEvent(FTaken);
      Sleep(FFor);
      CloseClipboard();
    }
    DestroyWindow(w);
  }
  DWORD FFor;
  HANDLE FGo, FTaken;
  std::atomic<bool> FQuit{false};
  std::atomic<int> FHeld{0};
  std::thread FThread;
};

// A program that holds the clipboard for 300 ms right after the result is
// written does not cost the user the undo or the clearing: the later try
// that finds the result in place keeps them.
TEST_F(MainForm, UndoAndClearingKeptWhenAnotherProgramHoldsTheResult) {
  Entries({Rec("alpha", "alpha-key")});
  Settings("[OPTION]\r\nCLIPVIEW=0\r\nPASSID=alpha\r\nCLEARAFTER=10\r\n");
  Start();
  form_->Watch().ClearAfter = 800;  // not ten seconds in a test
  TClipboardHolder neighbour(300);
  form_->Watch().AfterWrite = [&neighbour] { neighbour.Hold(); };
  const std::string armour = TTextCipher("alpha-key").Encrypt(PayloadOfText("秘密 🔑"));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(CopyAndWait(armour), "秘密 🔑");
    EXPECT_TRUE(WaitFor([] { return !IsClipboardFormatAvailable(CF_UNICODETEXT); }, 4000)) << "not cleared";

    const std::string copy = "put back as copied " + std::to_string(round);
    const std::string sealed = CopyAndWait(copy);
    ASSERT_NE(sealed, copy);
    Pump(800);  // past the neighbour's hold and the program's later try
    EXPECT_TRUE(UndoOffered(*form_)) << "no undo";
    form_->UndoClick(form_->Undo1);
    EXPECT_EQ(GetClipboardText(), copy);
  }
  EXPECT_EQ(neighbour.Held(), 6);
  form_->Watch().AfterWrite = nullptr;
}

// Decrypted text leaves the clipboard when its time is up or the menu says
// so, only while the clipboard still holds it: a later copy or a sealed
// result stays, and no timer waits for nothing.
TEST_F(MainForm, DecryptedTextIsClearedAndNothingElse) {
  Entries({Rec("alpha", "alpha-key")});
  Settings("[OPTION]\r\nCLIPVIEW=0\r\nPASSID=alpha\r\nCLEARAFTER=10\r\n");
  Start();
  EXPECT_EQ(form_->Watch().ClearAfter, 10000u);
  form_->Watch().ClearAfter = 300;  // not ten seconds in a test
  const std::string armour = TTextCipher("alpha-key").Encrypt(PayloadOfText("秘密 🔑"));
  auto timerWaits = [&] { return KillTimer(form_->Handle(), TClipboardWatch::kClearTimer) != 0; };

  EXPECT_EQ(CopyAndWait(armour), "秘密 🔑");
  EXPECT_TRUE(WaitFor([] { return !IsClipboardFormatAvailable(CF_UNICODETEXT); }, 3000));
  EXPECT_FALSE(timerWaits());

  const std::string sealed = CopyAndWait("not a secret");  // a sealed result stays
  Pump(600);
  EXPECT_EQ(GetClipboardText(), sealed);
  EXPECT_FALSE(timerWaits());

  CopyAndWait(armour);
  CopyAndWait("copied after");  // its result replaces the decrypted text
  EXPECT_FALSE(timerWaits());
  CopyAndWait(armour);
  form_->SetWatchMode(false);
  SetClipboardText("later, left as copied");
  Pump(600);
  EXPECT_EQ(GetClipboardText(), "later, left as copied");

  // From the menu at once, under the same rule; the setting is not needed.
  form_->Watch().ClearAfter = 0;
  form_->SetWatchMode(true);
  CopyAndWait(armour);
  form_->ShowMenuState();
  EXPECT_TRUE(form_->ClearClip->Enabled);
  form_->ClearClipClick(form_->ClearClip);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  const std::string kept = CopyAndWait("sealed, kept");
  form_->ShowMenuState();
  EXPECT_FALSE(form_->ClearClip->Enabled);
  form_->ClearClipClick(form_->ClearClip);
  EXPECT_EQ(GetClipboardText(), kept);
}

// The delay is read from the file and set in the window within its range;
// one out of it is told and loses nothing else.
TEST_F(MainForm, ClearDelayReadAndSetWithinItsRange) {
  struct Case {
    const char* line;
    UINT applied;
    bool told;
  };
  const Case cases[] = {{"CLEARAFTER=45\r\n", 45000, false}, {"CLEARAFTER=9\r\n", 0, true},
                        {"CLEARAFTER=601\r\n", 0, true},     {"CLEARAFTER=-5\r\n", 0, true},
                        {"CLEARAFTER=0\r\n", 0, false},      {"", 0, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    const std::string ini = std::string("[OPTION]\r\nTOGGLE=49242\r\nONECE=0\r\nCLIPVIEW=1\r\nPASSID=\r\n") + k.line;
    Settings(ini);
    boxes_.Clear();
    Start();
    EXPECT_EQ(form_->Watch().ClearAfter, k.applied);
    EXPECT_EQ(form_->ClearCheck->Checked(), k.applied != 0);
    const bool told = WaitFor([&] { return HasText(boxes_.Boxes(), texts::Texts().ClearDelayRange); }, k.told ? 3000 : 300);
    EXPECT_EQ(told, k.told);
    form_->ExitBtnClick(form_.get());
    if (!k.told) {
      EXPECT_EQ(ReadFileBytes(Path("Tavrin.ini")), ini);  // the same bytes
    }
  }

  Start();
  form_->P_SetupClick(form_.get());
  form_->ClearCheck->SetChecked(true);
  for (const char* bad : {"9", "601", "", "1x", "99999999999"}) {
    SCOPED_TRACE(bad);
    form_->ClearDelay->SetText(bad);
    EXPECT_THROW(form_->CloseBtnClick(form_.get()), std::runtime_error);
    EXPECT_TRUE(form_->Visible());
    EXPECT_EQ(form_->ClearDelay->Text(), bad);  // kept to be mended
  }
  form_->ClearDelay->SetText("600");
  form_->CloseBtnClick(form_.get());
  EXPECT_FALSE(form_->Visible());
  EXPECT_EQ(form_->Watch().ClearAfter, 600000u);
  form_->ExitBtnClick(form_.get());
  EXPECT_EQ(TIniFile(Path("Tavrin.ini")).ReadString("OPTION", "CLEARAFTER", ""), "600");
}

// Off by default; in the tip or a balloon as the user chose: what was done
// and under which entry, never the text.
TEST_F(MainForm, EachReplacementToldQuietlyWithoutTheText) {
  Entries({Rec("alpha", "alpha-key")});
  const std::string secret = "the secret words 秘密";
  for (const int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    Settings("[OPTION]\r\nCLIPVIEW=0\r\nPASSID=alpha\r\n" +
             (mode ? "TELL=" + std::to_string(mode) + "\r\n" : std::string()));
    Start();
    const std::string watching = texts::Texts().WatchTip;
    const std::string armour = CopyAndWait(secret);
    const std::string encrypted = std::string(texts::Texts().Encrypted) + " (alpha)";
    EXPECT_EQ(form_->TrayIcon().Tip(), mode == 1 ? watching + "\n" + encrypted : watching);
    EXPECT_EQ(form_->LastWord(), mode ? encrypted : "");
    EXPECT_EQ(CopyAndWait(armour), secret);
    const std::string decrypted = std::string(texts::Texts().Decrypted) + " (alpha)";
    EXPECT_EQ(form_->TrayIcon().Tip(), mode == 1 ? watching + "\n" + decrypted : watching);
    EXPECT_EQ(form_->TrayIcon().Tip().find("secret"), std::string::npos);
    form_->ExitBtnClick(form_.get());
    EXPECT_EQ(TIniFile(Path("Tavrin.ini")).ReadInteger("OPTION", "TELL", -1), mode ? mode : -1);
    form_.reset();
  }
}

}  // namespace
}  // namespace tavrin
