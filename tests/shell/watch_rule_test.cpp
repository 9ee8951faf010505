// What the watch leaves alone and the one-shot still does: armour under
// other keys and another watcher's result are never sealed again by the
// watch (two watchers on one clipboard would feed each other), while the
// one-shot hotkey, a deliberate act, processes what the watch left alone.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "main_form_fixture.h"
#include "text/text_cipher.h"
#include "text/text_payload.h"
#include "support/win_support.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

// The format every watcher of this program puts beside its result (the X11
// and Wayland target of the same name, through Wine's bridge).
constexpr wchar_t kResultMark[] = L"application/x-tavrin-result";

// A window of this test program, which owns the copies it makes.
struct TOwnerWindow {
  HWND Handle = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ~TOwnerWindow() { DestroyWindow(Handle); }
};

// Text copied with a registered format beside it holding the bytes given,
// as Wine brings a copy of an X11 program that offers that target.
bool CopyWithFormat(const std::string& utf8, const wchar_t* format, const std::string& value, HWND owner = nullptr) {
  for (int tries = 0; tries < 50; ++tries) {
    if (OpenClipboard(owner)) {
      EmptyClipboard();
      const std::wstring text = WideOfUtf8(utf8);
      const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
      HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
      std::memcpy(GlobalLock(mem), text.c_str(), bytes);
      GlobalUnlock(mem);
      SetClipboardData(CF_UNICODETEXT, mem);
      if (format) {
        HGLOBAL extra = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, value.size() + 1);
        std::memcpy(GlobalLock(extra), value.data(), value.size());
        GlobalUnlock(extra);
        SetClipboardData(RegisterClipboardFormatW(format), extra);
      }
      CloseClipboard();
      return true;
    }
    Pump(20);
  }
  return false;
}

bool Offers(const wchar_t* format) { return IsClipboardFormatAvailable(RegisterClipboardFormatW(format)) != 0; }

// Each copy the watch leaves alone stays as copied (armour under other keys
// said once, however often its notice comes); the one-shot then seals it
// under the active keys.
TEST_F(MainForm, TheOneShotInWatchModeSealsWhatTheWatchLeftAlone) {
  TOwnerWindow owner;
  const std::string theirs = TTextCipher("their-key").Encrypt(PayloadOfText("their text"));
  struct Case {
    const char* what;
    std::string text;
    const wchar_t* format;
    std::string value;
    bool listed;  // copied by a program the user named
    bool told;
  };
  const Case cases[] = {
      {"a password manager's copy", "Passw0rd!", L"ExcludeClipboardContentFromMonitorProcessing", "", false, false},
      {"the Linux watch's opened text", "opened on Linux", L"x-kde-passwordManagerHint", "secret", false, false},
      {"a program left alone", "copied in an editor", nullptr, "", true, false},
      {"armour under other keys", theirs, nullptr, "", false, true},
      {"armour under other keys, with a line break", theirs + "\r\n", nullptr, "", false, true},
      {"another watcher's result", "sealed elsewhere", kResultMark, "1", false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Settings("[OPTION]\r\nCLIPVIEW=0\r\n[LEFTALONE]\r\nPROGRAMS=shell_test.exe\r\n");
    Start();
    ASSERT_TRUE(form_->WatchMode());
    boxes_.Clear();
    CopyWithFormat(k.text, k.format, k.value, k.listed ? owner.Handle : nullptr);
    Pump(800);
    EXPECT_EQ(GetClipboardText(), k.text);
    SendMessageA(form_->Handle(), WM_CLIPBOARDUPDATE, 0, 0);  // the same copy's notice again
    Pump(300);
    EXPECT_EQ(GetClipboardText(), k.text);
    EXPECT_EQ(boxes_.Boxes().size(), k.told ? 1u : 0u);
    form_->HotKeyAction(0);
    const std::string sealed = GetClipboardText();
    TTextCipher check;
    EXPECT_TRUE(check.IsEncrypted(sealed) && check.DecryptText(sealed) == k.text) << sealed.substr(0, 80);
    form_->ExitBtnClick(form_.get());
    form_.reset();
  }
}

// Results go out marked as a watcher's, so that another watcher on the same
// clipboard (tavrin-cli watch, or this program in another Windows) leaves
// them alone.
TEST_F(MainForm, ResultsAreMarkedForOtherWatchers) {
  Settings("[OPTION]\r\nCLIPVIEW=0\r\n");
  Start();
  const std::string armour = CopyAndWait("mark me");
  ASSERT_TRUE(TTextCipher().IsEncrypted(armour));
  EXPECT_TRUE(Offers(kResultMark));
  EXPECT_EQ(CopyAndWait(armour), "mark me");
  EXPECT_TRUE(Offers(kResultMark));
}

// A line break after a whole armour is the text's own, as one before it.
TEST_F(MainForm, LineBreaksAroundAWholeArmourAreKept) {
  Settings("[OPTION]\r\nCLIPVIEW=0\r\n");
  Start();
  const std::string armour = TTextCipher().Encrypt(PayloadOfText("日本語 and text"));
  const struct {
    std::string before, after;
  } cases[] = {{"", "\r\n"}, {"", "\n"}, {"\r\n", ""}, {"\r\n", "\r\n"}, {"\n\n", "\n"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.before.size()) + " before, " + std::to_string(k.after.size()) + " after");
    EXPECT_EQ(CopyAndWait(k.before + armour + k.after), k.before + "日本語 and text" + k.after);
  }
}

// The settings name an entry the store does not hold: said at start, with
// the name, not found out later from armour that opens nowhere.
TEST_F(MainForm, AnActiveEntryNamedButMissingIsToldAtStart) {
  Entries({Rec("alpha", "a")});
  Settings("[OPTION]\r\nCLIPVIEW=0\r\nPASSID=Gone\r\n");
  Start();
  ASSERT_TRUE(WaitFor([&] { return !boxes_.Boxes().empty(); }, 3000));
  EXPECT_NE(boxes_.Boxes()[0].text.find("Gone"), std::string::npos) << boxes_.Boxes()[0].text;
  EXPECT_EQ(form_->List().FActive, -1);
}

}  // namespace
}  // namespace tavrin
