// The program among the other programs a user runs all day: private copies
// left alone, hotkeys another program holds told, an icon that waits for
// Explorer and answers the keyboard, files other programs hold open never
// cut down, a save that keeps what the file was.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "main_form_fixture.h"
#include "store/inifile.h"
#include "system/platform.h"
#include "system/utf16.h"
#include "support/win_support.h"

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

// Explorer is not ready at sign-in: the icon is tried again a few times,
// further apart each time, then no more until Explorer says it started.
TEST_F(MainForm, TheIconWaitsForExplorer) {
  Settings("[OPTION]\r\nCLIPVIEW=0\r\n");
  // Kept by the icon, which outlives this body when an assertion ends it.
  struct Explorer {
    bool ready = false;
    int adds = 0;
  };
  const auto explorer = std::make_shared<Explorer>();
  bool& ready = explorer->ready;
  const int& adds = explorer->adds;
  form_ = std::make_unique<TMainForm>();
  form_->TrayIcon().Shell = [explorer](DWORD operation, NOTIFYICONDATAW* data) -> BOOL {
    if (operation == NIM_ADD) ++explorer->adds;
    if (!explorer->ready && (operation == NIM_ADD || operation == NIM_MODIFY)) return FALSE;
    return Shell_NotifyIconW(operation, data);
  };
  form_->Create();
  EXPECT_TRUE(form_->TrayIcon().Shown());
  EXPECT_FALSE(form_->TrayIcon().Added());
  ASSERT_EQ(adds, 1);
  EXPECT_TRUE(WaitFor([&] { return adds == 2; }, 2500));  // the first try again, a second later
  form_->SetWatchMode(false);  // a change meanwhile waits for the next try
  EXPECT_EQ(adds, 2);
  for (int i = 0; i < 4; ++i) form_->TrayIcon().OnRetryTimer();
  // The tries are spent: nothing waits, nothing polls.
  EXPECT_EQ(adds, 6);
  EXPECT_FALSE(KillTimer(form_->Handle(), TTrayIcon::kRetryTimer));
  ready = true;
  SendMessageW(form_->Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(form_->TrayIcon().Added());
  EXPECT_STREQ(form_->TrayIcon().IconName(), "SLEEP");  // the picture as it stands now
  // Explorer ended and started again: added anew, once.
  SendMessageW(form_->Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_EQ(adds, 8);
  EXPECT_TRUE(form_->TrayIcon().Added());
}

// The icon from the keyboard (Win+B, the arrows, then Enter or the menu
// key): Enter opens the window, the menu key the menu where the icon is.
// Each act comes once, whichever messages the notification area sends.
TEST_F(MainForm, TheIconAnswersTheKeyboard) {
  Start();
  form_->WMTrayIcon(MAKEWPARAM(300, 200), MAKELPARAM(NIN_KEYSELECT, 1));
  EXPECT_TRUE(form_->Visible());
  form_->CloseBtnClick(form_.get());
  RECT shown{};
  std::thread reader([&] {
    HWND popup = nullptr;
    for (int i = 0; i < 200 && !popup; ++i, Sleep(20)) {
      popup = FindWindowW(L"#32768", nullptr);
      if (popup && !IsWindowVisible(popup)) popup = nullptr;
    }
    if (!popup) return;
    GetWindowRect(popup, &shown);
    PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(form_->Handle(), WM_CANCELMODE, 0, 0);
  });
  form_->WMTrayIcon(MAKEWPARAM(300, 200), MAKELPARAM(WM_CONTEXTMENU, 1));  // returns once the menu closes
  reader.join();
  EXPECT_EQ(shown.left, 300);
  EXPECT_EQ(shown.top, 200);

  // The buttons act only where the notification area sends nothing else.
  struct Case {
    UINT version;
    UINT message;
    TTrayIcon::TAct act;
  };
  const Case cases[] = {
      {4, WM_LBUTTONDOWN, TTrayIcon::TAct::None}, {4, WM_RBUTTONDOWN, TTrayIcon::TAct::None},
      {4, NIN_SELECT, TTrayIcon::TAct::Open},     {3, WM_LBUTTONDOWN, TTrayIcon::TAct::None},
      {3, WM_CONTEXTMENU, TTrayIcon::TAct::Menu}, {0, WM_LBUTTONDOWN, TTrayIcon::TAct::Open},
      {0, WM_RBUTTONDOWN, TTrayIcon::TAct::Menu}, {0, WM_LBUTTONUP, TTrayIcon::TAct::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.message));
    TTrayIcon icon(form_->Handle());
    icon.Shell = [&](DWORD operation, NOTIFYICONDATAW* data) {
      return operation != NIM_SETVERSION || data->uVersion <= c.version;
    };
    icon.Show("ACTIVE", "tip");
    EXPECT_EQ(icon.Version(), c.version);
    EXPECT_EQ(icon.Decode(1, c.message).Act, c.act);
  }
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

// Readers and writers overlap: tavrin-cli reading the store, or the
// program's own read, while the program saves; another writer holding the
// store a while. Neither fails; a writer that holds it longer than the
// program waits is told, naming the store, and the change is saved with
// the next save.
TEST_F(MainForm, ReadersAndWritersOverlap) {
  Entries({Rec("alpha", "a")});
  Start();
  const std::string store = Path("Tavrin.dat");
  int n = 0;
  for (const DWORD access : {GENERIC_READ, GENERIC_READ | GENERIC_WRITE}) {
    HANDLE reader = CreateFileW(WideOfUtf8(store).c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    form_->List().Put(Rec("reader" + std::to_string(++n), "r"));
    EXPECT_TRUE(form_->SaveStore());
    EXPECT_NO_THROW(ReadStoreFile(store, access != GENERIC_READ));
    CloseHandle(reader);
  }
  // Another writer holds the store's lock for a while, then until the
  // program has given up waiting (however slow the machine).
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto holdLock = [&store, release](DWORD milliseconds) {
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread writer([&store, taken, release, milliseconds] {
      TStoreLock lock(store);
      SetEvent(taken);
      WaitForSingleObject(release, milliseconds);
    });
    WaitForSingleObject(taken, 5000);
    CloseHandle(taken);
    return writer;
  };
  std::thread writer = holdLock(1000);
  form_->List().Put(Rec("waited", "w"));
  EXPECT_TRUE(form_->SaveStore());
  writer.join();
  EXPECT_TRUE(boxes_.Boxes().empty());
  writer = holdLock(4 * kStoreLockWait);
  form_->List().Put(Rec("later", "l"));
  EXPECT_FALSE(form_->SaveStore());
  SetEvent(release);
  writer.join();
  CloseHandle(release);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_TRUE(HasText(boxes_.Boxes(), texts::Texts().StoreBusy));
  EXPECT_TRUE(HasText(boxes_.Boxes(), store));
  EXPECT_TRUE(form_->SaveStore());
  TPasswdList saved;
  saved.LoadFromFile(store);
  EXPECT_EQ(saved.Count(), 5);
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

// While another writer holds the store's lock, the program waits for it
// without leaving its window: other programs' messages are answered (as
// Windows asks a program that may hang), and the save goes through once
// the lock comes.
TEST_F(MainForm, TheWindowAnswersWhileTheStoreIsHeld) {
  Entries({Rec("alpha", "a")});
  Start();
  const std::string store = Path("Tavrin.dat");
  HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread writer([&store, taken] {
    TStoreLock lock(store);
    SetEvent(taken);
    Sleep(3000);
  });
  WaitForSingleObject(taken, 5000);
  CloseHandle(taken);
  std::atomic<int> answered{0};
  std::atomic<bool> asked{false};
  std::thread asker([&] {
    Sleep(500);
    for (int i = 0; i < 3; ++i) {
      DWORD_PTR r = 0;
      if (SendMessageTimeoutW(form_->Handle(), WM_NULL, 0, 0, SMTO_BLOCK, 500, &r)) ++answered;
      Sleep(300);
    }
    asked = true;
  });
  form_->List().Put(Rec("waited", "w"));
  EXPECT_TRUE(form_->SaveStore());
  WaitFor([&] { return asked.load(); }, 5000);
  asker.join();
  writer.join();
  EXPECT_EQ(answered.load(), 3);
  EXPECT_TRUE(boxes_.Boxes().empty());
  TPasswdList saved;
  saved.LoadFromFile(store);
  EXPECT_EQ(saved.Count(), 2);
}

// A program that copies text to be rendered only when asked, and then
// hangs: the program is not held with it. It says so once, while that
// program still hangs, leaves the copy as it is, and answers other
// programs again. (Under Wine the desktop itself waits a while on such a
// program, so only the answers after the word are counted.)
TEST_F(MainForm, ACopyWhoseProgramHangsIsLeftAndTold) {
  Settings("[OPTION]\r\nCLIPVIEW=0\r\n");
  Start();
  HANDLE copied = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> hanging{true};
  std::thread hung([copied, &hanging] {
    // Message-only: nothing but the clipboard talks to it.
    HWND w = CreateWindowExW(0, L"STATIC", L"late", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (OpenClipboard(w)) {
      EmptyClipboard();
      SetClipboardData(CF_UNICODETEXT, nullptr);  // rendered when asked
      CloseClipboard();
    }
    SetEvent(copied);
    Sleep(8000);  // asked, it never answers meanwhile
    hanging = false;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    DestroyWindow(w);
  });
  WaitForSingleObject(copied, 5000);
  CloseHandle(copied);
  EXPECT_TRUE(WaitFor([&] { return HasText(boxes_.Boxes(), texts::Texts().CopyOwnerSilent); }, 6000));
  EXPECT_TRUE(hanging.load());
  std::atomic<int> answered{0};
  std::atomic<bool> asked{false};
  std::thread asker([&] {
    for (int i = 0; i < 3; ++i) {
      DWORD_PTR r = 0;
      if (SendMessageTimeoutW(form_->Handle(), WM_NULL, 0, 0, SMTO_BLOCK, 1000, &r)) ++answered;
      Sleep(200);
    }
    asked = true;
  });
  WaitFor([&] { return asked.load(); }, 5000);  // the window answering meanwhile
  asker.join();
  EXPECT_TRUE(hanging.load());
  EXPECT_EQ(answered.load(), 3);
  hung.join();
  Pump(300);
  EXPECT_EQ(boxes_.Boxes().size(), 1u);  // once
}

}  // namespace
}  // namespace tavrin
