// The program among the other programs a user runs all day: private copies
// left alone, hotkeys another program holds told, files other programs hold
// open never cut down, a save that keeps what the file was.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "main_form_fixture.h"
#include "store/inifile.h"
#include "store/utf16.h"
#include "win_support.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

// A password manager marks its copy for monitors to leave alone: watching
// leaves it, text and marks; the one-shot hotkey, asked for, acts on it.
TEST_F(MainForm, CopiesMarkedForMonitorsAreLeftAlone) {
  Settings("[OPTION]\r\nCLIPVIEW=0\r\n");
  Start();
  for (const wchar_t* marker : {L"ExcludeClipboardContentFromMonitorProcessing", L"Clipboard Viewer Ignore"}) {
    SCOPED_TRACE(Utf8OfWide(marker, wcslen(marker)));
    ASSERT_TRUE(SetClipboardMarked("Passw0rd!", marker));
    Pump(800);
    EXPECT_EQ(GetClipboardText(), "Passw0rd!");
    EXPECT_TRUE(IsClipboardFormatAvailable(RegisterClipboardFormatW(marker)));
  }
  // Kept out of history only: nothing asks monitors to stay away.
  ASSERT_TRUE(SetClipboardMarked("not secret", L"CanIncludeInClipboardHistory"));
  EXPECT_TRUE(WaitFor([] { return GetClipboardText() != "not secret"; }, 3000));
  form_->SetWatchMode(false);
  ASSERT_TRUE(SetClipboardMarked("Passw0rd!", L"ExcludeClipboardContentFromMonitorProcessing"));
  form_->HotKeyAction(0);
  EXPECT_NE(GetClipboardText(), "Passw0rd!");
}

// Another program holds a hotkey: told once the program runs, naming the
// combination; set in the window, told when it closes, once.
TEST_F(MainForm, HotkeysAnotherProgramHoldsAreTold) {
  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(RegisterHotKey(other, 7, MOD_CONTROL | MOD_ALT, 'Q'));
  ASSERT_TRUE(RegisterHotKey(other, 8, MOD_CONTROL | MOD_ALT, 'W'));
  Settings("[OPTION]\r\nTOGGLE=" + std::to_string(0x4000 | 0x8000 | 'Q') + "\r\n");
  Start();
  ASSERT_TRUE(WaitFor([&] { return HasText(boxes_.Boxes(), texts::Texts().HotkeyTaken); }));
  EXPECT_TRUE(HasText(boxes_.Boxes(), "Ctrl+Alt+Q"));
  EXPECT_EQ(form_->ToggleKey->HotKey(), 0x4000 | 0x8000 | 'Q');  // the field still shows it
  boxes_.Clear();
  form_->P_SetupClick(form_.get());
  form_->OneShotKey->SetHotKey(static_cast<uint16_t>(0x4000 | 0x8000 | 'W'));
  form_->CloseBtnClick(form_.get());
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_TRUE(HasText(boxes_.Boxes(), "Ctrl+Alt+W"));
  EXPECT_FALSE(HasText(boxes_.Boxes(), "Ctrl+Alt+Q"));  // told already
  form_->P_SetupClick(form_.get());
  form_->CloseBtnClick(form_.get());
  Pump(300);
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
  UnregisterHotKey(other, 7);
  UnregisterHotKey(other, 8);
  DestroyWindow(other);
}

// A settings file that cannot be read (another program holds it open
// sharing nothing but its replacement, as an offline cloud file fails a
// read) is never written from the empty read: the site's keys and the
// language stay, and the user is told.
TEST_F(MainForm, SettingsHeldOpenAreNeverCutDown) {
  const std::string ini = "[CIPHER]\r\nOTHER=kept\r\n[OPTION]\r\nLANGUAGE=ja\r\nCLIPVIEW=1\r\n";
  Settings(ini);
  HANDLE held = CreateFileW(WideOfUtf8(Path("Tavrin.ini")).c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Start();
  form_->ToggleKey->SetHotKey(0x4041);
  form_->ExitBtnClick(form_.get());
  CloseHandle(held);
  EXPECT_EQ(ReadFileBytes(Path("Tavrin.ini")), ini);
  EXPECT_TRUE(HasText(boxes_.Boxes(), Path("Tavrin.ini")));
}

// A save keeps what the store file was: hidden stays hidden (its .bak too).
TEST_F(MainForm, ASaveKeepsTheStoresAttributes) {
  Entries({Rec("alpha", "a")});
  const std::wstring store = WideOfUtf8(Path("Tavrin.dat"));
  ASSERT_TRUE(SetFileAttributesW(store.c_str(), FILE_ATTRIBUTE_HIDDEN));
  Start();
  form_->List().Put(Rec("beta", "b"));
  ASSERT_TRUE(form_->SaveStore());
  EXPECT_TRUE(GetFileAttributesW(store.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  form_->List().Put(Rec("gamma", "c"));
  ASSERT_TRUE(form_->SaveStore());
  EXPECT_TRUE(GetFileAttributesW(store.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(GetFileAttributesW(WideOfUtf8(Path("Tavrin.dat.bak")).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  TPasswdList saved;
  saved.LoadFromFile(Path("Tavrin.dat"));
  EXPECT_EQ(saved.Count(), 3);
}

// An installer or updater closes the program through the Restart Manager:
// saved without a box, and ended as its exit ends it. A change that cannot
// be saved first asks the session to wait.
TEST_F(MainForm, AnInstallerClosingTheProgramEndsIt) {
  Entries({Rec("alpha", "a")});
  Start();
  form_->List().Put(Rec("beta", "b"));  // a change not saved yet
  // The store's lock cannot be taken where a folder stands in its way.
  CreateDirectoryW(WideOfUtf8(Path("Tavrin.dat.lock")).c_str(), nullptr);
  EXPECT_EQ(SendMessageA(form_->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP), FALSE);
  RemoveDirectoryW(WideOfUtf8(Path("Tavrin.dat.lock")).c_str());
  form_->ToggleKey->SetHotKey(0xC059);
  EXPECT_EQ(SendMessageA(form_->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP), TRUE);
  SendMessageA(form_->Handle(), WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
  EXPECT_EQ(form_->Handle(), nullptr);
  EXPECT_FALSE(form_->TrayIcon().Shown());
  EXPECT_FALSE(form_->Watch().Watching());
  TPasswdList saved;
  saved.LoadFromFile(Path("Tavrin.dat"));
  EXPECT_EQ(saved.Count(), 2);
  EXPECT_EQ(TIniFile(Path("Tavrin.ini")).ReadInteger("OPTION", "TOGGLE", -1), 0xC059);
  Pump(200);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

}  // namespace
}  // namespace tavrin
