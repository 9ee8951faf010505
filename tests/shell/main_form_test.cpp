// The main form's logic in process, with the real (Wine) clipboard, viewer
// chain, hotkeys and message boxes.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <atomic>

#include "shell/file_places.h"
#include "shell/main_form.h"
#include "ui/texts.h"
#include "store/cipher_settings.h"
#include "store/passwd_list.h"
#include "text/text_cipher.h"
#include "text/text_payload.h"
#include "system/platform.h"
#include "ui/application.h"
#include "store/inifile.h"
#include "main_form_fixture.h"
#include "support/win_support.h"
#include "support/store_support.h"

namespace {

// In its holding role this program opens the clipboard, signals, keeps it
// open for the given milliseconds and ends, before any test runs.
const bool kHolderRole = [] {
  char ms[16] = {};
  if (!GetEnvironmentVariableA("TAVRIN_HOLD_CLIPBOARD", ms, sizeof ms)) return false;
  HWND window = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  while (!OpenClipboard(window)) Sleep(10);
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, "TavrinTestClipboardHeld");
  SetEvent(ready);
  Sleep(static_cast<DWORD>(atoi(ms)));
  CloseClipboard();
  ExitProcess(0);
}();

}  // namespace

namespace tavrin {
namespace {

using namespace tavrin::testing;
using ui::Application;

// The in-process tests speak the program's own language on any system;
// those of the language itself choose the system's for a while.
class JapaneseSystem : public ::testing::Environment {
 public:
  void SetUp() override { Application().SystemLanguage = [] { return std::string("ja"); }; }
};
::testing::Environment* const kJapaneseSystem = ::testing::AddGlobalTestEnvironment(new JapaneseSystem);


// A clipboard viewer of another program: counts notifications, passes
// them on, keeps the chain repaired.
class Viewer {
 public:
  Viewer() {
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = Proc;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.lpszClassName = "TestViewer";
      RegisterClassA(&wc);
      registered = true;
    }
    hwnd = CreateWindowA("TestViewer", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~Viewer() {
    if (joined) ChangeClipboardChain(hwnd, next);
    DestroyWindow(hwnd);
  }
  void Join() {
    joined = true;
    next = SetClipboardViewer(hwnd);
  }
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto* v = reinterpret_cast<Viewer*>(GetWindowLongPtrA(h, GWLP_USERDATA));
    if (v && msg == WM_DRAWCLIPBOARD) {
      ++v->draws;
      if (v->next) SendMessageA(v->next, msg, w, l);
      return 0;
    }
    if (v && msg == WM_CHANGECBCHAIN) {
      v->lastChange = {reinterpret_cast<HWND>(w), reinterpret_cast<HWND>(l)};
      if (reinterpret_cast<HWND>(w) == v->next) v->next = reinterpret_cast<HWND>(l);
      else if (v->next && v->joined) SendMessageA(v->next, msg, w, l);
      return 0;
    }
    return DefWindowProcA(h, msg, w, l);
  }
  HWND hwnd = nullptr;
  HWND next = nullptr;
  bool joined = false;
  int draws = 0;
  std::pair<HWND, HWND> lastChange{nullptr, nullptr};
};


// The suites run under a Japanese and an English Windows (the scripts
// choose the locale): the code page must be the one asked for.
TEST(Platform, CodePageOfTheLocale) {
  char lang[64] = {};
  GetEnvironmentVariableA("TAVRIN_LANG", lang, sizeof lang);
  EXPECT_EQ(GetACP(), std::string(lang).rfind("en_", 0) == 0 ? 1252u : 932u) << lang;
}

TEST(Platform, ChangeFileExt) {
  EXPECT_EQ(ChangeFileExt("C:\\a\\Tavrin.exe", ".ini"), "C:\\a\\Tavrin.ini");
  EXPECT_EQ(ChangeFileExt("C:\\a.b\\Tavrin", ".dat"), "C:\\a.b\\Tavrin.dat");
  EXPECT_EQ(ChangeFileExt("C:\\a\\x.y.exe", ".dat"), "C:\\a\\x.y.dat");
}

TEST(Platform, IniIntegerForms) {
  const std::pair<const char*, int> valid[] = {
      {"49242", 49242}, {"-3", -3}, {"+7", 7}, {"  12", 12}, {"$C05A", 0xC05A},
      {"0xc05a", 0xC05A}, {"0XC05A", 0xC05A}, {"-$10", -16}, {"2147483647", 2147483647}};
  for (auto [text, value] : valid) {
    int v = 0;
    EXPECT_TRUE(ParseIniInteger(text, v)) << text;
    EXPECT_EQ(v, value) << text;
  }
  for (const char* text : {"", "abc", "12abc", "0x", "$", "2147483648", "1 2"}) {
    int v = 0;
    EXPECT_FALSE(ParseIniInteger(text, v)) << text;
  }
}

// Failures that carry no words of the program's own reach the user in the
// program's language, never as the library's English.
TEST_F(MainForm, InternalFailuresAreToldInTheUsersWords) {
  for (const char* language : {"ja", "en"}) {
    Application().ChooseLanguage(language);
    Application().HandleException(std::make_exception_ptr(std::bad_alloc()));
    Application().HandleException(std::make_exception_ptr(std::out_of_range("index 7")));
  }
  ASSERT_TRUE(WaitFor([&] { return boxes_.Boxes().size() == 4; }));
  EXPECT_EQ(boxes_.Boxes()[0].text, "メモリが足りません。");
  EXPECT_EQ(boxes_.Boxes()[1].text, "内部エラーが発生しました。");
  EXPECT_EQ(boxes_.Boxes()[2].text, "Out of memory.");
  EXPECT_EQ(boxes_.Boxes()[3].text, "An internal error occurred.");
  Application().ChooseLanguage("ja");
}

TEST_F(MainForm, FirstStartWithoutSettingsIsPausedAndExitWritesTheSettings) {
  Start();
  EXPECT_EQ(form_->StopClip->Caption, texts::Texts().Resume);
  EXPECT_FALSE(form_->WatchMode());
  EXPECT_FALSE(form_->Watch().Watching());
  EXPECT_EQ(form_->ToggleKey->HotKey(), 0);
  EXPECT_EQ(form_->OneShotKey->HotKey(), 0);
  EXPECT_EQ(form_->WatchEnable->ItemIndex(), 1);
  EXPECT_EQ(form_->ActivePass->ItemIndex(), -1);
  EXPECT_FALSE(form_->SelPass->Enabled);
  EXPECT_FALSE(form_->Visible());
  form_->ExitBtnClick(form_.get());
  EXPECT_EQ(form_->Handle(), nullptr);
  EXPECT_EQ(ReadFileBytes(Path("Tavrin.ini")),
            "[OPTION]\r\nTOGGLE=0\r\nONECE=0\r\nCLIPVIEW=1\r\nPASSID=\r\n");
  // The store is written when there is a change to keep.
  EXPECT_EQ(GetFileAttributesW(WideOfUtf8(Path("Tavrin.dat")).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(MainForm, SettingsAreReadInTheirForms) {
  Entries({Rec("alpha", "a"), Rec("beta", "b")});
  struct Case {
    const char* ini;
    uint16_t toggle, oneShot;
    int watch, selected;
  };
  const Case cases[] = {
      {"[option]\r\ntoggle=0xC05A\r\nONECE=$6044\r\nCLIPVIEW=5\r\nPASSID=beta\r\n", 0xC05A, 0x6044, 1, 1},
      {"[OPTION]\r\nTOGGLE=junk\r\nCLIPVIEW=-3\r\nPASSID=BETA\r\n", 0, 0, 1, -1},
      // Any mode but 0 is paused: the menu, the icon and the watch agree.
      {"[OPTION]\r\nCLIPVIEW=-1\r\n", 0, 0, 1, -1},
      {"[OPTION]\r\nTOGGLE=  49242\r\nCLIPVIEW=0\r\nPASSID=alpha\r\n", 49242, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ini);
    Settings(std::string(k.ini) + "[CIPHER]\r\nOTHER=kept\r\n");
    Start();
    EXPECT_EQ(form_->ToggleKey->HotKey(), k.toggle);
    EXPECT_EQ(form_->OneShotKey->HotKey(), k.oneShot);
    EXPECT_EQ(form_->WatchEnable->ItemIndex(), k.watch);
    EXPECT_EQ(form_->ActivePass->ItemIndex(), k.selected);
    EXPECT_EQ(form_->List().FActive, k.selected);  // the keys used are the ones shown
    EXPECT_EQ(form_->WatchMode(), k.watch == 0);
    EXPECT_EQ(form_->Watch().Watching(), k.watch == 0);
    EXPECT_STREQ(form_->TrayIcon().IconName(), k.watch == 0 ? "ACTIVE" : "SLEEP");
    EXPECT_EQ(form_->StopClip->Caption, k.watch == 0 ? texts::Texts().Pause : texts::Texts().Resume);
    form_->ExitBtnClick(form_.get());
    TIniFile ini(Path("Tavrin.ini"));
    EXPECT_EQ(ini.ReadString("CIPHER", "OTHER", ""), "kept");
    EXPECT_EQ(ini.ReadInteger("OPTION", "TOGGLE", -1), k.toggle);
    EXPECT_EQ(ini.ReadInteger("OPTION", "CLIPVIEW", -9), k.watch);
  }
}

// Through the format listener, and through the viewer chain where Windows
// has no listener.
class Watching : public MainForm, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(ListenerOrChain, Watching, ::testing::Bool());

TEST_P(Watching, WatchModeEncryptsAndDecryptsWhatIsCopied) {
  Entries({Rec("alpha", "alpha-key", "sub")});
  Settings("[OPTION]\r\nCLIPVIEW=0\r\nPASSID=alpha\r\n");
  const std::string before = "on the clipboard before start";
  SetClipboardText(before);
  form_ = std::make_unique<TMainForm>();
  form_->Watch().UseFormatListener = GetParam();
  form_->Create();
  Pump(100);
  EXPECT_EQ(form_->Watch().Listening(), GetParam());
  EXPECT_EQ(GetClipboardText(), before);  // joining changes nothing

  const std::string armour = CopyAndWait("Meet at noon");
  TTextCipher check("alpha-key", "sub");
  ASSERT_TRUE(check.IsEncrypted(armour)) << armour;
  EXPECT_EQ(check.DecryptText(armour), "Meet at noon");
  Pump(300);
  EXPECT_EQ(GetClipboardText(), armour);  // its own write is not processed again
  SendMessageA(form_->Handle(), WM_DRAWCLIPBOARD, 0, 0);  // nor a late repeat of its notice
  EXPECT_EQ(GetClipboardText(), armour);

  EXPECT_EQ(CopyAndWait(armour), "Meet at noon");
  EXPECT_TRUE(IsClipboardFormatAvailable(RegisterClipboardFormatA("CanIncludeInClipboardHistory")));
  EXPECT_TRUE(IsClipboardFormatAvailable(
      RegisterClipboardFormatA("ExcludeClipboardContentFromMonitorProcessing")));

  SetClipboardText("");  // left alone: the armour of an empty text never opens
  Pump(300);
  EXPECT_EQ(GetClipboardText(), "");
  SetClipboardBitmap();
  Pump(300);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
}

// Text of any language comes back exactly; text that Shift-JIS can carry
// keeps the format's own payload, byte for byte.
TEST_F(MainForm, UnicodeTextRoundTripsAndShiftJisTextKeepsItsPayload) {
  Entries({Rec("alpha", "alpha-key")});
  Settings("[OPTION]\r\nCLIPVIEW=0\r\nPASSID=alpha\r\n");
  Start();
  TTextCipher check("alpha-key");
  struct Case {
    const wchar_t* text;
    TPayloadForm form;
    std::string payload;
  };
  const Case cases[] = {
      {L"h\u00e9llo w\u00f6rld \U0001F600 \u03a9 \u00fc \u2460 \uff5e \u00a5 \\ \u2122",
       TPayloadForm::Utf8,
       "h\xc3\xa9llo w\xc3\xb6rld \xf0\x9f\x98\x80 \xce\xa9 \xc3\xbc \xe2\x91\xa0 \xef\xbd\x9e "
       "\xc2\xa5 \\ \xe2\x84\xa2"},
      {L"\u65e5\u672c\u8a9e\u2460\uff5e \\ ~", TPayloadForm::ShiftJis,
       "\x93\xfa\x96\x7b\x8c\xea\x87\x40\x81\x60 \\ ~"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.form));
    SetClipboardUnicode(k.text);
    ASSERT_TRUE(WaitFor([&] { return GetClipboardUnicode() != k.text; }, 3000));
    const std::wstring wide = GetClipboardUnicode();
    const std::string armour(wide.begin(), wide.end());  // armour is ASCII
    ASSERT_TRUE(check.IsEncrypted(armour));
    const TPayload payload = check.Decrypt(armour);
    EXPECT_EQ(payload.Form, k.form);
    EXPECT_EQ(payload.Bytes, k.payload);
    EXPECT_EQ(check.EnvelopeTag(), k.form == TPayloadForm::Utf8 ? "Ruz8" : "Ruzo");
    SetClipboardUnicode(wide);
    ASSERT_TRUE(WaitFor([&] { return GetClipboardUnicode() != wide; }, 3000));
    EXPECT_TRUE(GetClipboardUnicode() == k.text);
  }
}

// A reply quotes armour among its words: it opens in place, the lines
// around it unchanged; armour under other keys among words is plain text.
TEST_F(MainForm, QuotedArmourAmongWordsOpensInPlace) {
  Entries({Rec("alpha", "alpha-key")});
  Settings("[OPTION]\r\nCLIPVIEW=0\r\nPASSID=alpha\r\n");
  Start();
  auto quoted = [](const std::string& armour) {
    std::string out = "> ";
    for (const char c : armour) {
      out += c;
      if (c == '\n') out += "> ";
    }
    return out;
  };
  const std::string ours = TTextCipher("alpha-key").Encrypt(PayloadOfText("日本語 and 😀"));
  const std::string reply = "Hi,\r\n\r\n" + quoted(ours) + "\r\n\r\nBye";
  EXPECT_EQ(CopyAndWait(reply), "Hi,\r\n\r\n日本語 and 😀\r\n\r\nBye");
  const std::string theirs = "Hi,\r\n\r\n" + quoted(TTextCipher("other-key").Encrypt("x")) + "\r\n\r\nBye";
  const std::string sealed = CopyAndWait(theirs);
  TTextCipher check("alpha-key");
  ASSERT_TRUE(check.IsEncrypted(sealed));
  EXPECT_EQ(check.DecryptText(sealed), theirs);
}

// Copies made by another program while the form works on an earlier one.
TEST_F(MainForm, ALaterCopyAlwaysWins) {
  Settings("[OPTION]\r\nCLIPVIEW=0\r\n");
  Start();
  TTextCipher check;
  auto plainOf = [&](const std::string& armour) {
    return check.IsEncrypted(armour) ? check.DecryptText(armour) : "<not armour: " + armour.substr(0, 40) + ">";
  };
  auto settle = [&] {
    // Until the clipboard holds armour and stays so for a while.
    std::string last;
    for (int quiet = 0, rounds = 0; quiet < 5 && rounds < 600; ++rounds) {
      Pump(100);
      const std::string now = GetClipboardText();
      quiet = now == last && check.IsEncrypted(now) ? quiet + 1 : 0;
      last = now;
    }
    return last;
  };

  // A large copy, and 0.3 s later a short one, from another thread.
  std::string big;
  big.reserve(10u << 20);
  for (int i = 0; big.size() < (10u << 20); ++i) big += "line " + std::to_string(i) + " of a large copy\r\n";
  std::thread copier([&] {
    SetClipboardText(big);
    Sleep(300);
    SetClipboardText("the short one");
  });
  Pump(400);
  copier.join();
  EXPECT_EQ(plainOf(settle()), "the short one");

  // Fifty copies in quick succession: the last one is what stays.
  std::atomic<bool> done{false};
  std::thread quick([&] {
    for (int i = 1; i <= 50; ++i) SetClipboardText("copy " + std::to_string(i));
    done = true;
  });
  while (!done) Pump(10);
  quick.join();
  EXPECT_EQ(plainOf(settle()), "copy 50");
}

TEST_F(MainForm, StoreUnderAnotherKeyIsRefusedAndKept) {
  Entries({Rec("alpha", "a"), Rec("beta", "b")});
  const std::string before = ReadFileBytes(Path("Tavrin.dat"));
  Settings("[OPTION]\r\nCLIPVIEW=1\r\n[CIPHER]\r\nSTOREKEY=another-key-14\r\n");
  Start();
  ASSERT_TRUE(WaitFor([&] { return !boxes_.Boxes().empty(); }));
  const std::string text = boxes_.Boxes()[0].text;
  EXPECT_NE(text.find(Path("Tavrin.dat")), std::string::npos) << text;
  EXPECT_NE(text.find(Path("Tavrin.dat.new")), std::string::npos) << text;
  EXPECT_EQ(form_->List().Count(), 0);
  form_->List().Put(Rec("gamma", "g"));
  form_->ExitBtnClick(form_.get());
  EXPECT_EQ(form_->Handle(), nullptr);
  EXPECT_EQ(ReadFileBytes(Path("Tavrin.dat")), before);
  EXPECT_EQ(ReadFileBytes(Path("Tavrin.dat.new")).size(), 56u);
  SetStoreKey("");
}

// The program closed while its start-up warning is still open: it ends
// whole, and the refused store stays as it was.
TEST_F(MainForm, ClosedWhileTheStartWarningIsOpen) {
  Entries({Rec("alpha", "a")});
  const std::string before = ReadFileBytes(Path("Tavrin.dat"));
  Settings("[OPTION]\r\nCLIPVIEW=0\r\n[CIPHER]\r\nSTOREKEY=another-key-14\r\n");
  form_ = std::make_unique<TMainForm>();
  form_->Create();
  PostMessageA(form_->Handle(), WM_CLOSE, 0, 0);  // handled inside the warning's own loop
  ASSERT_TRUE(WaitFor([&] { return form_->Handle() == nullptr; }));
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(ReadFileBytes(Path("Tavrin.dat")), before);
  SetStoreKey("");
}

TEST_F(MainForm, PauseLeavesTheClipboardAloneAndOneShotActsWhilePaused) {
  Settings("[OPTION]\r\nCLIPVIEW=0\r\n");
  Start();
  form_->StopClipClick(form_->StopClip);
  EXPECT_EQ(form_->StopClip->Caption, texts::Texts().Resume);
  EXPECT_FALSE(form_->Watch().Watching());
  SetClipboardText("left alone");
  Pump(300);
  EXPECT_EQ(GetClipboardText(), "left alone");

  form_->HotKeyAction(0);
  const std::string armour = GetClipboardText();
  EXPECT_NE(armour, "left alone");
  form_->HotKeyAction(0);
  EXPECT_EQ(GetClipboardText(), "left alone");
  SetClipboardBitmap();
  form_->HotKeyAction(0);  // no text: the picture stays
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));

  form_->SetWatchMode(false);
  EXPECT_EQ(form_->StopClip->Caption, texts::Texts().Resume);
  form_->HotKeyAction(1);  // the toggle, as a click on the menu item
  EXPECT_EQ(form_->StopClip->Caption, texts::Texts().Pause);
  EXPECT_TRUE(form_->Watch().Watching());
  const std::string watched = CopyAndWait("x");
  EXPECT_NE(watched, "x");
  form_->HotKeyAction(0);  // the one-shot acts while watching too: its own result opens
  EXPECT_EQ(GetClipboardText(), "x");
}

TEST_F(MainForm, HotkeysFromTheKeyboard) {
  Settings("[OPTION]\r\nTOGGLE=49242\r\nONECE=24644\r\nCLIPVIEW=1\r\n");
  Start();
  PressKeys({VK_CONTROL, VK_MENU, 'Z'});
  EXPECT_TRUE(WaitFor([&] { return form_->Watch().Watching(); }, 3000));
  PressKeys({VK_CONTROL, VK_MENU, 'Z'});
  EXPECT_TRUE(WaitFor([&] { return !form_->Watch().Watching(); }, 3000));
  SetClipboardText("one shot");
  PressKeys({VK_CONTROL, VK_SHIFT, 'D'});
  EXPECT_TRUE(WaitFor([&] { return GetClipboardText() != "one shot"; }, 3000));
}

TEST_F(MainForm, ChangedHotkeyReplacesTheOldOne) {
  Settings("[OPTION]\r\nTOGGLE=49242\r\n");
  Start();
  Viewer other;
  EXPECT_FALSE(RegisterHotKey(other.hwnd, 5, MOD_CONTROL | MOD_ALT, 'Z'));  // ours
  form_->P_SetupClick(form_->StopClip);
  EXPECT_TRUE(RegisterHotKey(other.hwnd, 5, MOD_CONTROL | MOD_ALT, 'Z'));  // given up
  UnregisterHotKey(other.hwnd, 5);
  form_->ToggleKey->SetHotKey(0xC059);  // Ctrl+Alt+Y
  form_->CloseBtnClick(form_.get());
  EXPECT_TRUE(RegisterHotKey(other.hwnd, 6, MOD_CONTROL | MOD_ALT, 'Z'));
  EXPECT_FALSE(RegisterHotKey(other.hwnd, 7, MOD_CONTROL | MOD_ALT, 'Y'));
  UnregisterHotKey(other.hwnd, 6);
}

TEST_F(MainForm, ChainStaysWholeWithOtherViewers) {
  Settings("[OPTION]\r\nCLIPVIEW=0\r\n");
  Viewer before;
  before.Join();
  Start();
  Viewer after;
  after.Join();
  auto bothSee = [&](const std::string& text) {
    const int b = before.draws, a = after.draws;
    SetClipboardText(text);
    return WaitFor([&] { return before.draws > b && after.draws > a; }, 3000);
  };
  EXPECT_TRUE(bothSee("one"));
  form_->SetWatchMode(false);
  EXPECT_TRUE(bothSee("two"));
  EXPECT_EQ(GetClipboardText(), "two");
  form_->SetWatchMode(true);
  EXPECT_TRUE(bothSee("three"));
  form_->ExitBtnClick(form_.get());
  EXPECT_TRUE(bothSee("four"));
}

TEST_F(MainForm, ChainMessagesRepairOrPassOn) {
  Start();  // paused: not in the chain, so the links can be set by hand
  Viewer next, other;
  form_->Watch().FNextViewer = next.hwnd;
  form_->Watch().OnChangeCBChain(reinterpret_cast<WPARAM>(next.hwnd), reinterpret_cast<LPARAM>(other.hwnd));
  EXPECT_EQ(form_->Watch().FNextViewer, other.hwnd);
  EXPECT_EQ(next.lastChange.first, nullptr);
  HWND gone = reinterpret_cast<HWND>(0x1234);
  form_->Watch().OnChangeCBChain(reinterpret_cast<WPARAM>(gone), 0);
  EXPECT_EQ(other.lastChange.first, gone);
  EXPECT_EQ(form_->Watch().FNextViewer, other.hwnd);
  form_->Watch().FNextViewer = nullptr;
  form_->Watch().OnChangeCBChain(reinterpret_cast<WPARAM>(gone), 0);  // nothing to send to
}

// Another program holds the clipboard open (this test program, started
// again in its holding role): tried again for about two seconds, the copy
// is processed once free; held longer, it is told once.
TEST_F(MainForm, ClipboardHeldOpenIsTriedAgainThenReportedAndWatchingGoesOn) {
  Settings("[OPTION]\r\nCLIPVIEW=1\r\n");
  Start();
  for (const char* hold : {"1000", "4000"}) {
    SCOPED_TRACE(hold);
    form_->SetWatchMode(false);
    SetClipboardText("held");  // copied while paused: not the program's own
    form_->SetWatchMode(true);
    Pump(200);
    boxes_.Clear();
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "TavrinTestClipboardHeld");
    SetEnvironmentVariableA("TAVRIN_HOLD_CLIPBOARD", hold);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(self, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    SetEnvironmentVariableA("TAVRIN_HOLD_CLIPBOARD", nullptr);
    ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
    SendMessageA(form_->Handle(), WM_DRAWCLIPBOARD, 0, 0);
    SendMessageA(form_->Handle(), WM_DRAWCLIPBOARD, 0, 0);  // the same copy: no second report
    EXPECT_TRUE(WaitFor([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 10000));
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(ready);
    Pump(1000);
    const auto boxes = boxes_.Boxes();
    if (std::string(hold) == "1000") {
      EXPECT_TRUE(boxes.empty());
      EXPECT_NE(GetClipboardText(), "held");  // processed once free
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, texts::kTitle);
      EXPECT_EQ(boxes[0].text, "クリップボードを開くことができません。");
      EXPECT_EQ(GetClipboardText(), "held");
    }
    EXPECT_FALSE(form_->Watch().Busy());
    EXPECT_TRUE(form_->Watch().Watching());
    EXPECT_NE(CopyAndWait("after"), "after");
  }
}

TEST_F(MainForm, MenuMarkAndKeysFollowTheSelectedName) {
  Entries({Rec("alpha", "a"), Rec("beta", "b"), Rec("gamma", "g")});
  Settings("[OPTION]\r\nPASSID=beta\r\n");
  Start();
  ASSERT_EQ(form_->SelPass->Count(), 3);
  EXPECT_TRUE(form_->SelPass->Enabled);
  EXPECT_TRUE((*form_->SelPass)[1]->Checked);
  EXPECT_EQ(form_->List().FActive, 1);

  form_->PassMenuClick((*form_->SelPass)[2]);
  EXPECT_TRUE((*form_->SelPass)[2]->Checked);
  EXPECT_FALSE((*form_->SelPass)[1]->Checked);
  EXPECT_EQ(form_->ActivePass->SelectedText(), "gamma");
  EXPECT_EQ(form_->List().FActive, 2);

  // An entry added in front: the active entry is still gamma, by name.
  form_->P_SetupClick(form_.get());
  form_->NickName->SetText("aaa");
  form_->MasterKey->SetText("k");
  form_->AddBtnClick(form_->AddBtn);
  EXPECT_EQ(form_->List().GetName(form_->List().FActive), "gamma");
  form_->NameList->SetItemIndex(3);
  form_->DeleteBtnClick(form_->DeleteBtn);
  EXPECT_EQ(form_->List().FActive, -1);  // gone: none
  form_->CloseBtnClick(form_.get());
  for (int i = 0; i < form_->SelPass->Count(); ++i) EXPECT_FALSE((*form_->SelPass)[i]->Checked);
}

TEST_F(MainForm, ClosingTheWindowRestoresWhatTheMenuShows) {
  Settings("[OPTION]\r\nCLIPVIEW=1\r\n");
  Start();
  form_->P_SetupClick(form_.get());
  form_->CloseBtnClick(form_.get());
  EXPECT_FALSE(form_->Watch().Watching());  // paused stays paused
  form_->SetWatchMode(true);
  form_->WMTrayIcon(1, NIN_SELECT);
  EXPECT_TRUE(form_->Visible());
  EXPECT_FALSE(form_->Watch().Watching());
  form_->WMTrayIcon(1, NIN_SELECT);  // brings the shown window forward
  form_->CloseBtnClick(form_.get());
  EXPECT_TRUE(form_->Watch().Watching());
  EXPECT_FALSE(form_->Visible());
}

// At any display scale the window grows with the DPI, and no control's
// text is cut: its needed extent, in the window's font, fits its box.
class Scaling : public MainForm, public ::testing::WithParamInterface<std::tuple<int, const char*>> {};
INSTANTIATE_TEST_SUITE_P(Dpi, Scaling, ::testing::Combine(::testing::Values(96, 120, 144, 192),
                                                          ::testing::Values("ja", "en")));

TEST_P(Scaling, TheWindowScalesAndNoTextIsCut) {
  const int dpi = std::get<0>(GetParam());
  const std::string language = std::get<1>(GetParam());
  Application().SystemLanguage = [language] { return language; };
  Settings("[OPTION]\r\nTOGGLE=49242\r\nONECE=24644\r\n");  // the longest hotkey texts
  Start();
  form_->P_SetupClick(form_.get());
  RECT suggested{40, 30, 0, 0};
  SendMessageW(form_->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  RECT client, outer;
  GetClientRect(form_->Handle(), &client);
  GetWindowRect(form_->Handle(), &outer);
  EXPECT_EQ(client.right, MulDiv(392, dpi, 96));
  EXPECT_EQ(client.bottom, MulDiv(273, dpi, 96));
  EXPECT_EQ(outer.left, 40);
  EXPECT_EQ(outer.top, 30);
  // The buttons' pictures drawn for the scale: 16, 24 or 32 pixels.
  BITMAP glyph{};
  GetObject(dynamic_cast<ui::TBitBtn*>(form_->Control("ExitBtn"))->Glyph(), sizeof glyph, &glyph);
  EXPECT_EQ(glyph.bmHeight, dpi > 144 ? 32 : dpi > 96 ? 24 : 16);

  const int scale = dpi;
  auto cut = [&](HWND w, int room) {
    const std::wstring text = WideOfUtf8(WindowText(w));
    HDC dc = GetDC(w);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)));
    RECT need{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, old);
    ReleaseDC(w, dc);
    RECT box;
    GetClientRect(w, &box);
    return need.right + room > box.right ? WindowText(w) + ": needs " + std::to_string(need.right + room) +
                                               ", has " + std::to_string(box.right)
                                         : std::string();
  };
  std::vector<std::string> cuts;
  auto check = [&](const std::string& problem) {
    if (!problem.empty()) cuts.push_back(problem);
  };
  const int check_box = MulDiv(13, scale, 96) + MulDiv(6, scale, 96);  // a radio's circle and gap
  for (const char* name : {"Label1", "Label5", "Label6", "Label7", "Label4", "Label3", "Label2", "Label8", "Label9"})
    check(cut(form_->Control(name)->Handle, 0));
  for (const char* name : {"HotKeyGroup", "GroupBox1", "WatchEnable", "TellMode"})
    check(cut(form_->Control(name)->Handle, MulDiv(16, scale, 96)));
  for (const char* name : {"NewPass", "ImportBtn", "AddProgram", "DeleteProgram"}) check(cut(form_->Control(name)->Handle, MulDiv(8, scale, 96)));
  for (const char* name : {"ExitBtn", "CloseBtn"})  // the picture left of the text
    check(cut(form_->Control(name)->Handle, MulDiv(8 + 16 + 4, scale, 96)));
  for (HWND b : form_->WatchEnable->Buttons) check(cut(b, check_box));
  for (HWND b : form_->TellMode->Buttons) check(cut(b, check_box));
  check(cut(form_->ClearCheck->Handle, check_box));
  check(cut(form_->StartCheck->Handle, check_box));
  form_->StartCheck->SetText(texts::Texts().StartMoved);  // the longer caption after a move
  check(cut(form_->StartCheck->Handle, check_box));
  // A hotkey field shows its combination as the system names the keys.
  for (ui::THotKey* key : {form_->ToggleKey, form_->OneShotKey}) {
    const uint16_t v = key->HotKey();
    std::wstring text;
    auto name = [&](UINT vk) {
      wchar_t n[32] = {};
      GetKeyNameTextW(static_cast<LONG>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC) << 16), n, 32);
      if (!text.empty()) text += L" + ";
      text += n;
    };
    if (v & 0x4000) name(VK_CONTROL);
    if (v & 0x2000) name(VK_SHIFT);
    if (v & 0x8000) name(VK_MENU);
    name(v & 0xFF);
    HDC dc = GetDC(key->Handle);
    HGDIOBJ old = SelectObject(dc, form_->Font());
    SIZE need{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &need);
    SelectObject(dc, old);
    ReleaseDC(key->Handle, dc);
    RECT box;
    GetClientRect(key->Handle, &box);
    if (need.cx + MulDiv(4, scale, 96) > box.right)
      cuts.push_back(Utf8OfWide(text) + ": needs " + std::to_string(need.cx) + ", has " + std::to_string(box.right));
  }
  EXPECT_EQ(cuts, std::vector<std::string>{});
}

// Japanese where the user's Windows is, English elsewhere, unless the
// settings say which; every text of the window and menu in that language.
TEST_F(MainForm, TheLanguageIsTheSystemsUnlessTheSettingsSay) {
  struct Case {
    const char *system, *setting;
    bool english;
  };
  const Case cases[] = {{"en", "", true},  {"en", "ja", false}, {"ja", "en", true},
                        {"ja", "", false}, {"en", "fr", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.system) + " / " + c.setting);
    Application().SystemLanguage = [&c] { return std::string(c.system); };
    Settings(std::string("[OPTION]\r\nCLIPVIEW=0\r\nLANGUAGE=") + c.setting + "\r\n");
    Start();
    EXPECT_EQ(WindowText(form_->Handle()), c.english ? "KettrinLite. Properties" : "KettrinLite.プロパティ");
    EXPECT_EQ(WindowText(form_->WatchEnable->Buttons[1]), c.english ? "Off" : "無効");
    EXPECT_EQ(form_->StopClip->Caption, c.english ? "Pause" : "一時停止");
    EXPECT_EQ(form_->Find<ui::TMenuItem>("P_Setup")->Caption, c.english ? "&Properties" : "プロパティ(&P)");
    EXPECT_EQ(form_->Undo1->Caption, c.english ? "Undo" : "元に戻す");
    EXPECT_EQ(form_->AboutDialog1.Caption, "KettrinLite.");
    form_->ExitBtnClick(form_.get());
    form_.reset();
  }
}

// Every control where the design puts it, in its parent's client pixels.
TEST_F(MainForm, ControlsStandWhereTheDesignPutsThem) {
  Start();
  form_->P_SetupClick(form_.get());
  RECT client;
  GetClientRect(form_->Handle(), &client);
  EXPECT_EQ(client.right, 392);
  EXPECT_EQ(client.bottom, 273);
  struct Place {
    const char* name;
    int left, top, width, height;
  };
  const Place places[] = {
      {"PageControl1", 0, 0, 392, 273}, {"HotKeyGroup", 15, 10, 287, 100},
      {"Label1", 20, 22, 110, 12},      {"ToggleKey", 133, 20, 130, 18},
      {"Label5", 31, 50, 93, 12},       {"OneShotKey", 133, 46, 130, 18},
      {"Label6", 31, 76, 93, 12},       {"UndoKey", 133, 72, 130, 18},
      {"WatchEnable", 15, 118, 135, 60}, {"GroupBox1", 166, 118, 135, 60},
      {"ActivePass", 15, 20, 100, -1},  {"Label7", 4, 4, 60, 12},
      {"NameList", 8, 17, 125, 173},    {"ImportBtn", 34, 198, 65, 25},
      {"AddBtn", 144, 36, 25, 25},      {"DeleteBtn", 144, 108, 25, 25},
      {"Bevel1", 176, 20, 193, 141},    {"Label4", 189, 32, 36, 12},
      {"NickName", 232, 28, 121, 20},   {"Label3", 192, 60, 36, 12},
      {"MasterKey", 232, 56, 121, 20},  {"Label2", 192, 92, 36, 12},
      {"SubKey", 232, 88, 121, 20},     {"NewPass", 263, 123, 75, 21},
      {"ExitBtn", 170, 230, 90, 25},    {"CloseBtn", 286, 230, 90, 25},
      {"ClearCheck", 15, 14, 200, 18},  {"ClearDelay", 218, 13, 44, 20},
      {"Label8", 268, 17, 60, 12},      {"Label9", 15, 48, 340, 12},
      {"StartCheck", 15, 186, 340, 18}, {"TellMode", 275, 86, 100, 80},
      {"ProgramName", 15, 66, 160, 20}, {"AddProgram", 184, 65, 80, 22},
      {"ProgramList", 15, 92, 160, 100}, {"DeleteProgram", 184, 92, 80, 22},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    ui::TControl* c = form_->Control(p.name);
    ASSERT_NE(c, nullptr);
    RECT r;
    GetWindowRect(c->Handle, &r);
    MapWindowPoints(nullptr, GetParent(c->Handle), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, p.left);
    EXPECT_EQ(r.top, p.top);
    EXPECT_EQ(r.right - r.left, p.width);
    if (p.height >= 0) {
      EXPECT_EQ(r.bottom - r.top, p.height);
    }
  }
  const DWORD style = GetWindowLongA(form_->Handle(), GWL_STYLE);
  EXPECT_FALSE(style & WS_SYSMENU);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_TRUE(GetWindowLongA(form_->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(GetFocus(), form_->PageControl1->Handle);
  EXPECT_EQ(WindowText(form_->Handle()), "KettrinLite.プロパティ");
}

TEST_F(MainForm, PasswordPageHandlers) {
  Entries({Rec("beta", "b"), Rec("delta", "d")});
  Start();
  form_->P_SetupClick(form_.get());
  // First opening: the properties page, no name selected, delete disabled.
  EXPECT_EQ(form_->PageControl1->ActivePageIndex(), 0);
  EXPECT_EQ(form_->NameList->Items.Count(), 2);
  EXPECT_EQ(form_->NameList->ItemIndex(), -1);
  EXPECT_FALSE(form_->DeleteBtn->Enabled());
  EXPECT_FALSE(form_->AddBtn->Enabled());

  form_->NickName->SetText("a-name-of-twenty-byt");
  EXPECT_FALSE(form_->AddBtn->Enabled());  // no master key yet
  form_->MasterKey->SetText("master");
  EXPECT_TRUE(form_->AddBtn->Enabled());
  EXPECT_THROW(form_->AddBtnClick(form_->AddBtn), std::runtime_error);  // never cut
  EXPECT_EQ(form_->List().Count(), 2);
  form_->NickName->SetText("a-name-of-16byte");
  form_->AddBtnClick(form_->AddBtn);
  EXPECT_EQ(form_->List().GetName(0), "a-name-of-16byte");  // sorted first
  EXPECT_EQ(form_->List().GetSubKey(0), "");

  form_->NickName->SetText("delta");
  form_->SubKey->SetText("sub");
  boxes_.Answer = IDYES;
  form_->AddBtnClick(form_->AddBtn);  // same name: keys replaced once asked, no new entry
  boxes_.Answer = IDOK;
  EXPECT_EQ(form_->List().Count(), 3);
  EXPECT_EQ(form_->List().GetMasterKey(2), "master");
  EXPECT_EQ(form_->List().GetSubKey(2), "sub");
  EXPECT_EQ(form_->NameList->ItemIndex(), -1);

  form_->NameList->SetItemIndex(1);
  form_->NameListClick(form_->NameList);
  EXPECT_TRUE(form_->DeleteBtn->Enabled());
  EXPECT_EQ(form_->NickName->Text(), "beta");
  EXPECT_EQ(form_->MasterKey->Text(), "b");
  form_->AddBtnClick(form_->AddBtn);  // after Add: no selection, delete still enabled
  EXPECT_TRUE(form_->DeleteBtn->Enabled());
  form_->DeleteBtnClick(form_->DeleteBtn);  // deletes nothing, then disables
  EXPECT_EQ(form_->List().Count(), 3);
  EXPECT_FALSE(form_->DeleteBtn->Enabled());

  form_->NewPassClick(form_.get());
  EXPECT_EQ(form_->NickName->Text(), "");
  EXPECT_EQ(form_->MasterKey->Text(), "");
  EXPECT_FALSE(form_->AddBtn->Enabled());
}

// The icon's menu as Windows shows it: its items read right on any Windows.
TEST_F(MainForm, TrayMenuReadsRight) {
  Entries({Rec("\x93\xfa\x96\x7b", "k")});  // 日本 in Shift-JIS
  Start();
  std::vector<std::string> items;
  std::thread reader([&] {
    HWND popup = nullptr;
    for (int i = 0; i < 200 && !popup; ++i, Sleep(20)) {
      popup = FindWindowW(L"#32768", nullptr);
      if (popup && !IsWindowVisible(popup)) popup = nullptr;
    }
    if (!popup) return;
    auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      wchar_t text[64] = {};
      GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
      items.push_back(Utf8OfWide(text, wcslen(text)));
    }
    wchar_t sub[64] = {};
    GetMenuStringW(GetSubMenu(menu, 0), 0, sub, 64, MF_BYPOSITION);
    items.push_back(Utf8OfWide(sub, wcslen(sub)));
    PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(form_->Handle(), WM_CANCELMODE, 0, 0);
  });
  form_->WMTrayIcon(1, WM_CONTEXTMENU);  // returns once the menu closes
  reader.join();
  const std::vector<std::string> expected = {"パスワード名", "再開", "元に戻す", "クリップボードを消去", "",
                                             "Windows の起動時に実行", "プロパティ(&P)", "",
                                             "バージョン情報(&A)", "", "終了", "日本"};
  EXPECT_EQ(items, expected);
}

// Another writer changes the store while the menu is open (the menu's loop
// runs the store's change, which makes the name items anew): a pick finds
// the entry it names, or nothing when that entry is gone.
TEST_F(MainForm, TrayMenuPickedAfterTheStoreChangedWhileOpen) {
  struct Case {
    int position;  // in the open menu: 0 alpha, 1 beta
    const char* active;
  };
  for (const Case& k : {Case{1, "beta"}, Case{0, ""}}) {
    SCOPED_TRACE(k.position);
    Entries({Rec("alpha", "a"), Rec("beta", "b")});
    Settings("[OPTION]\r\nPASSID=\r\n");
    Start();
    form_->PopupMenu1->Track = [&](HMENU menu, HWND, int, int) -> UINT {
      const UINT picked = GetMenuItemID(GetSubMenu(menu, 0), k.position);
      TPasswdList other;
      other.UpdateFile(Path("Tavrin.dat"), [](TPasswdList& list) {
        list.Delete(list.IndexOfName("alpha"));
        list.Put(Rec("aardvark", "x"));
        list.Put(Rec("zulu", "z"));
        list.Sort();
      });
      EXPECT_TRUE(WaitFor([&] { return form_->SelPass->Count() == 3; }));
      return picked;
    };
    form_->WMTrayIcon(1, WM_CONTEXTMENU);
    const int32_t active = form_->List().FActive;
    EXPECT_EQ(active < 0 ? "" : form_->List().GetName(active), k.active);
    EXPECT_EQ(form_->ActivePass->SelectedText(), k.active);
    form_->ExitBtnClick(form_.get());
    form_.reset();
  }
}

// Entry names and keys keep their Shift-JIS bytes in the store and the
// settings file, and read right in the windows whatever the code page.
TEST_F(MainForm, EntryNamesAreShiftJisInFilesAndReadRightOnScreen) {
  const std::string nihon = "\x93\xfa\x96\x7b";  // 日本 in Shift-JIS
  Entries({Rec(nihon, "\x8c\xae")});           // its key: 鍵
  Settings("[OPTION]\r\nPASSID=" + nihon + "\r\n");
  Start();
  form_->P_SetupClick(form_.get());
  wchar_t item[32] = {};
  SendMessageW(form_->NameList->Handle, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(item));
  EXPECT_EQ(Utf8OfWide(item, wcslen(item)), "日本");
  EXPECT_EQ(form_->ActivePass->SelectedText(), "日本");  // PASSID found by its bytes
  EXPECT_EQ(form_->List().FActive, 0);
  form_->NameList->SetItemIndex(0);
  form_->NameListClick(form_->NameList);
  EXPECT_EQ(WindowText(form_->MasterKey->Handle), "鍵");

  struct Case {
    const char *name, *key;
    std::string stored;  // the name as kept; empty: refused, nothing added
  };
  const Case cases[] = {
      {"カナ漢字の名前で", "k", "\x83\x4a\x83\x69\x8a\xbf\x8e\x9a\x82\xcc\x96\xbc\x91\x4f\x82\xc5"},
      {"カナ漢字の名前です", "k", ""},  // 18 bytes: a name is never cut
      {"顔😀", "k", ""},               // no Shift-JIS form
      {"鍵", "鍵鍵鍵鍵鍵鍵鍵鍵鍵", ""},  // a key of 18 bytes: never cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = form_->List().Count();
    form_->NickName->SetText(c.name);
    form_->MasterKey->SetText(c.key);
    if (c.stored.empty()) {
      EXPECT_THROW(form_->AddBtnClick(form_->AddBtn), std::runtime_error);
      EXPECT_EQ(form_->List().Count(), before);
    } else {
      form_->AddBtnClick(form_->AddBtn);  // 16 bytes: kept whole
      EXPECT_EQ(form_->List().IndexOfName(c.stored), 0);
    }
  }
  form_->CloseBtnClick(form_.get());
  form_->SelPass->Items[0]->OnClick(form_->SelPass->Items[0].get());
  EXPECT_EQ(form_->SelPass->Items[0]->Caption, "カナ漢字の名前で");
  form_->ExitBtnClick(form_.get());
  EXPECT_NE(ReadFileBytes(Path("Tavrin.ini")).find("PASSID=" + std::string(cases[0].stored) + "\r\n"),
            std::string::npos);
}

TEST_F(MainForm, ImportAndPageChange) {
  Entries({Rec("beta", "b"), Rec("delta", "d")});
  Settings("[OPTION]\r\nPASSID=delta\r\n");
  {
    TPasswdList other;
    other.Put(Rec("zulu", "z"));
    other.Put(Rec("alpha", "a"));
    other.SaveToFile(Path("other.dat"));
  }
  Start();
  form_->P_SetupClick(form_.get());
  // An import that fails changes nothing, and says why.
  WriteFileBytes(Path("junk.dat"), std::string(56, '\x5A'));
  for (const char* file : {"missing.dat", "junk.dat"}) {
    SCOPED_TRACE(file);
    try {
      form_->ImportFile(Path(file));
      ADD_FAILURE() << "imported";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(Path(file)), std::string::npos) << e.what();
    }
    EXPECT_EQ(form_->List().Count(), 2);
    EXPECT_EQ(form_->ActivePass->ItemIndex(), 1);
    EXPECT_EQ(form_->List().FActive, 1);
  }
  form_->ChooseImportFile = [this] { return Path("other.dat"); };
  form_->ImportBtnClick(form_.get());
  // Added to those there, sorted; the active entry stays.
  EXPECT_EQ(form_->List().GetName(0), "alpha");
  EXPECT_EQ(form_->NameList->Items.Get(3), "zulu");
  EXPECT_EQ(form_->ActivePass->SelectedText(), "delta");

  // Page change without a name clicked keeps the active entry...
  form_->PageControl1->SetActivePageIndex(1);
  form_->PageControl1Change(form_->PageControl1);
  form_->PageControl1->SetActivePageIndex(0);
  form_->PageControl1Change(form_->PageControl1);
  EXPECT_EQ(form_->ActivePass->ItemIndex(), 2);
  // ...and takes the clicked name.
  form_->NameList->SetItemIndex(1);
  form_->NameListClick(form_->NameList);
  form_->PageControl1Change(form_->PageControl1);
  EXPECT_EQ(form_->ActivePass->SelectedText(), "beta");
  EXPECT_EQ(form_->List().FActive, 1);

  // Closed and opened again: as it was left.
  form_->CloseBtnClick(form_.get());
  form_->P_SetupClick(form_.get());
  EXPECT_EQ(form_->NameList->ItemIndex(), 1);
  EXPECT_TRUE(form_->DeleteBtn->Enabled());
}

TEST_F(MainForm, AltLetterPressesTheButton) {
  Entries({Rec("alpha", "a")});
  Start();
  // As the program's main form, without ending the test when it closes.
  struct MainFormFor {
    explicit MainFormFor(ui::TForm* f) { Application().MainForm = f; }
    ~MainFormFor() { Application().MainForm = nullptr; }
  } asMain(form_.get());
  form_->P_SetupClick(form_.get());
  bool chose = false;
  form_->ChooseImportFile = [&] {
    chose = true;
    return std::string();
  };
  form_->PageControl1->SetActivePageIndex(1);
  form_->NickName->SetFocus();
  auto until = [](const std::function<bool()>& done) {
    for (int i = 0; i < 100 && !done(); ++i) {
      Application().ProcessMessages();  // with the dialog keys, as the program's loop
      Sleep(20);
    }
    return done();
  };
  SetForegroundWindow(form_->Handle());
  form_->NickName->SetFocus();
  Application().ProcessMessages();
  EXPECT_EQ(GetForegroundWindow(), form_->Handle());
  EXPECT_EQ(GetFocus(), form_->NickName->Handle);
  PressKeys({VK_MENU, 'I'});
  EXPECT_TRUE(until([&] { return chose; }));
  PressKeys({VK_MENU, 'C'});
  EXPECT_TRUE(until([&] { return !form_->Visible(); }));
}

// The properties window from the keyboard alone, through real key presses.

TEST_F(Keyboard, AltLetterInAHotkeyFieldIsTheHotkey) {
  Settings("[OPTION]\r\nTOGGLE=49242\r\nONECE=24644\r\nCLIPVIEW=1\r\n");
  Open();
  struct Case {
    const char* field;
    WORD letter;  // also a button's letter: 終了(&X), 閉じる(&C)
  };
  for (const Case k : {Case{"ToggleKey", 'X'}, Case{"OneShotKey", 'C'}}) {
    SCOPED_TRACE(k.field);
    auto* field = form_->Find<ui::THotKey>(k.field);
    field->SetFocus();
    Settle();
    Press({VK_MENU, k.letter});
    EXPECT_EQ(field->HotKey(), 0x8000 | k.letter);
    EXPECT_NE(form_->Handle(), nullptr);  // not ended
    EXPECT_TRUE(form_->Visible());        // not closed
  }
  // Outside a hotkey field the letter still presses its button.
  form_->ActivePass->SetFocus();
  Press({VK_MENU, 'C'});
  EXPECT_FALSE(form_->Visible());
}

TEST_F(Keyboard, TabCtrlTabAndArrowsReachEveryControlAndPage) {
  Entries({Rec("alpha", "a")});
  Open();
  ASSERT_TRUE(Focused("PageControl1"));  // where the window opens
  Press({VK_TAB});
  ASSERT_TRUE(Focused("ToggleKey"));
  const WORD tab = VK_TAB, shift = VK_SHIFT, ctrl = VK_CONTROL;
  struct Step {
    std::vector<WORD> keys;
    const char* focus;
    int page;
  };
  const Step steps[] = {
      {{tab}, "OneShotKey", 0},     {{tab}, "UndoKey", 0},       {{tab}, "WatchEnable", 0},
      {{tab}, "ActivePass", 0},     {{tab}, "StartCheck", 0},
      {{tab}, "ExitBtn", 0},        {{tab}, "CloseBtn", 0},      {{tab}, "PageControl1", 0},
      {{tab}, "ToggleKey", 0},      {{shift, tab}, "PageControl1", 0},
      {{VK_RIGHT}, "PageControl1", 1},  // the tab strip's arrows change the page
      {{tab}, "NickName", 1},       {{tab}, "MasterKey", 1},     {{tab}, "SubKey", 1},
      {{tab}, "NewPass", 1},        {{tab}, "NameList", 1},      {{tab}, "ImportBtn", 1},
      {{tab}, "ExitBtn", 1},        {{shift, tab}, "ImportBtn", 1},
      {{ctrl, tab}, "PageControl1", 2},  // from a page now hidden to the tab strip
      {{tab}, "ClearCheck", 2},
      {{VK_MENU, 'D'}, "ClearCheck", 2},  // checked: the delay's field opens
      {{tab}, "ClearDelay", 2},     {{tab}, "ProgramName", 2},   {{tab}, "ProgramList", 2},
      {{tab}, "TellMode", 2},
      {{ctrl, tab}, "PageControl1", 3},
      // The age page: without a key pair, its key and recipients wait.
      {{tab}, "AgeList", 3},        {{tab}, "AgeName", 3},       {{tab}, "MakeKeyPair", 3},
      {{tab}, "ImportIdentity", 3}, {{tab}, "AgePassphrase", 3}, {{tab}, "PublicKey", 3},
      {{tab}, "ExitBtn", 3},        {{shift, tab}, "PublicKey", 3},
      {{ctrl, tab}, "PageControl1", 0},
      {{ctrl, shift, tab}, "PageControl1", 3},
      {{VK_LEFT}, "PageControl1", 2},
      {{VK_LEFT}, "PageControl1", 1},   {{VK_LEFT}, "PageControl1", 0},
      {{tab}, "ToggleKey", 0},      {{ctrl, tab}, "PageControl1", 1},
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(++i) + ": to " + s.focus);
    Press(s.keys);
    EXPECT_TRUE(Focused(s.focus));
    EXPECT_EQ(form_->PageControl1->ActivePageIndex(), s.page);
    EXPECT_TRUE(IsWindowVisible(form_->PageControl1->Pages[static_cast<size_t>(s.page)]->Handle));
  }
}

TEST_F(Keyboard, PictureButtonsLeaveTheFocusAndKeysDoTheirWork) {
  Open();
  form_->PageControl1->SetActivePageIndex(1);
  form_->PageControl1Change(form_->PageControl1);
  form_->NickName->SetFocus();
  Settle();
  // Enter in an entry field adds, as AddBtn does.
  form_->NickName->SetText("typed");
  form_->MasterKey->SetText("key");
  Press({VK_RETURN});
  EXPECT_EQ(form_->List().IndexOfName("typed"), 0);
  EXPECT_TRUE(Focused("NickName"));
  // A click on AddBtn adds, and the focus stays where it was.
  form_->NickName->SetText("clicked");
  Settle();
  Click(form_->AddBtn);
  EXPECT_EQ(form_->List().Count(), 2);
  EXPECT_TRUE(Focused("NickName"));
  // The list, then DeleteBtn: it disables itself, and the focus goes back.
  form_->NameList->SetFocus();
  form_->NameList->SetItemIndex(0);
  form_->NameListClick(form_->NameList);
  Settle();
  Click(form_->DeleteBtn);
  EXPECT_EQ(form_->List().Count(), 1);
  EXPECT_FALSE(form_->DeleteBtn->Enabled());
  EXPECT_TRUE(Focused("NameList"));
  // Delete in the list deletes the selected entry.
  form_->NameList->SetItemIndex(0);
  form_->NameListClick(form_->NameList);
  Press({VK_DELETE});
  EXPECT_EQ(form_->List().Count(), 0);
  EXPECT_TRUE(Focused("NameList"));
}

TEST(Manifest, DeclaresItselfToWindows) {
  HRSRC res = FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  ASSERT_NE(res, nullptr);
  const char* data = static_cast<const char*>(LockResource(LoadResource(nullptr, res)));
  const std::string text(data, SizeofResource(nullptr, res));
  EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos);
  size_t systems = 0;
  for (size_t at = text.find("<supportedOS"); at != std::string::npos; at = text.find("<supportedOS", at + 1))
    ++systems;
  EXPECT_EQ(systems, 5u);  // Vista, 7, 8, 8.1, 10 and 11
  EXPECT_EQ(text.find("Common-Controls"), std::string::npos);
  EXPECT_EQ(text.find("activeCodePage"), std::string::npos);
  EXPECT_NE(text.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos);
  EXPECT_NE(text.find("<ws2:dpiAwareness>PerMonitorV2, PerMonitor</ws2:dpiAwareness>"), std::string::npos);
  EXPECT_NE(text.find("<ws1:dpiAware>true/pm</ws1:dpiAware>"), std::string::npos);
}

// Each icon holds a picture drawn for every size Windows asks for at the
// common display scales (32-bit, with alpha), and the first 16-colour one.
TEST(Icons, EverySizeWindowsAsksFor) {
#pragma pack(push, 2)
  struct Entry {
    BYTE width, height, colours, reserved;
    WORD planes, bits;
    DWORD bytes;
    WORD id;
  };
#pragma pack(pop)
  for (const wchar_t* name : {L"ACTIVE", L"SLEEP", L"MAINICON", L"FORMICON"}) {
    SCOPED_TRACE(Utf8OfWide(name, wcslen(name)));
    HRSRC res = FindResourceW(nullptr, name, MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_NE(res, nullptr);
    const auto* dir = static_cast<const WORD*>(LockResource(LoadResource(nullptr, res)));
    const auto* entries = reinterpret_cast<const Entry*>(dir + 3);
    std::set<int> full;
    bool classic = false;
    for (WORD i = 0; i < dir[2]; ++i) {
      if (entries[i].bits == 32) full.insert(entries[i].width);
      if (entries[i].bits == 4 && entries[i].width == 32) classic = true;
    }
    EXPECT_EQ(full, (std::set<int>{16, 20, 24, 32, 40, 48, 64}));
    EXPECT_TRUE(classic);
  }
}

TEST_F(MainForm, FailedStartLeavesNothingBehind) {
  Entries({Rec("alpha", "a")});
  Settings("[OPTION]\r\nCLIPVIEW=0\r\nTOGGLE=49242\r\n");
  HANDLE lock = CreateFileW(WideOfUtf8(Path("Tavrin.dat")).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  form_ = std::make_unique<TMainForm>();
  try {
    form_->Create();
    ADD_FAILURE() << "started";
  } catch (const std::runtime_error& e) {
    // In the user's language: what failed, the file, the system's reason.
    const std::string text = e.what();
    EXPECT_EQ(text.rfind(texts::Texts().CannotReadStore, 0), 0u) << text;
    EXPECT_NE(text.find(Path("Tavrin.dat") + "\r\n"), std::string::npos) << text;
  }
  EXPECT_FALSE(form_->Watch().Watching());
  Viewer other;
  EXPECT_TRUE(RegisterHotKey(other.hwnd, 5, MOD_CONTROL | MOD_ALT, 'Z'));
  UnregisterHotKey(other.hwnd, 5);
  CloseHandle(lock);
  form_.reset();
}

TEST_F(MainForm, FailedStoreSaveAtExitGivesTheWindowBack) {
  Entries({Rec("alpha", "a")});
  Start();
  // The store's lock cannot be taken where a folder stands in its way.
  CreateDirectoryW(WideOfUtf8(Path("Tavrin.dat.lock")).c_str(), nullptr);
  const std::string before = ReadFileBytes(Path("Tavrin.dat"));
  form_->List().Put(Rec("beta", "b"));  // a change not saved yet
  form_->ExitBtnClick(form_.get());
  ASSERT_NE(form_->Handle(), nullptr);
  EXPECT_TRUE(form_->Visible());
  ASSERT_TRUE(WaitFor([&] { return !boxes_.Boxes().empty(); }));
  EXPECT_EQ(boxes_.Boxes()[0].caption, texts::kTitle);
  EXPECT_EQ(boxes_.Boxes()[0].text.rfind(texts::Texts().CannotWriteStore, 0), 0u) << boxes_.Boxes()[0].text;
  EXPECT_EQ(ReadFileBytes(Path("Tavrin.dat")), before);
  RemoveDirectoryW(WideOfUtf8(Path("Tavrin.dat.lock")).c_str());
  form_->ExitBtnClick(form_.get());
  EXPECT_EQ(form_->Handle(), nullptr);
  TPasswdList saved;
  saved.LoadFromFile(Path("Tavrin.dat"));
  EXPECT_EQ(saved.Count(), 2);
}

// Beside a program the user may not write (Program Files), settings and
// store go to a folder of the user's own, which starts from the files found
// beside the program; with nowhere to write, the start says so.
TEST_F(MainForm, FilesGoWhereTheyCanBeWritten) {
  Entries({Rec("alpha", "a")});
  Settings("[OPTION]\r\nCLIPVIEW=1\r\nPASSID=alpha\r\n");
  const std::string before = ReadFileBytes(Path("Tavrin.dat"));
  const std::string user = Path("user") + "\\";
  auto start = [&](std::function<bool(const std::string&)> canWrite) {
    form_ = std::make_unique<TMainForm>();
    form_->UserFiles = user;
    form_->CanWriteIn = std::move(canWrite);
    form_->Create();
    Pump(100);
  };
  start([&](const std::string& folder) { return folder == user; });
  EXPECT_EQ(form_->FIniName, user + "Tavrin.ini");
  EXPECT_EQ(form_->FDatName, user + "Tavrin.dat");
  EXPECT_EQ(form_->ActivePass->SelectedText(), "alpha");  // what was beside the program
  form_->P_SetupClick(form_.get());
  form_->NickName->SetText("beta");
  form_->MasterKey->SetText("b");
  form_->AddBtnClick(form_->AddBtn);
  form_->ExitBtnClick(form_.get());
  EXPECT_EQ(ReadFileBytes(Path("Tavrin.dat")), before);
  EXPECT_EQ(ReadFileBytes(user + "Tavrin.dat").size(), 104u);
  EXPECT_TRUE(boxes_.Boxes().empty());
  // Once there, the user's files are the ones used.
  start([&](const std::string& folder) { return folder == user; });
  EXPECT_EQ(form_->List().Count(), 2);
  form_->ExitBtnClick(form_.get());

  start([](const std::string&) { return false; });
  ASSERT_TRUE(WaitFor([&] { return !boxes_.Boxes().empty(); }));
  EXPECT_EQ(boxes_.Boxes()[0].text.rfind(texts::Texts().FilesNowhere, 0), 0u) << boxes_.Boxes()[0].text;
  EXPECT_EQ(form_->FIniName, Path("Tavrin.ini"));
}

// A store that cannot be saved never keeps the user in the program: the
// box offers to end without saving.
TEST_F(MainForm, ExitWithoutSavingWhenTheStoreCannotBeSaved) {
  Entries({Rec("alpha", "a")});
  Start();
  CreateDirectoryW(WideOfUtf8(Path("Tavrin.dat.lock")).c_str(), nullptr);
  const std::string before = ReadFileBytes(Path("Tavrin.dat"));
  form_->List().Put(Rec("beta", "b"));
  boxes_.Answer = IDNO;
  form_->ExitBtnClick(form_.get());
  EXPECT_EQ(form_->Handle(), nullptr);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_NE(boxes_.Boxes()[0].text.find(Path("Tavrin.dat")), std::string::npos) << boxes_.Boxes()[0].text;
  EXPECT_EQ(ReadFileBytes(Path("Tavrin.dat")), before);
  RemoveDirectoryW(WideOfUtf8(Path("Tavrin.dat.lock")).c_str());
}

TEST_F(MainForm, SettingsWriteFailureWarnsAndClosingGoesOn) {
  Entries({Rec("alpha", "a")});
  CreateDirectoryW(WideOfUtf8(Path("Tavrin.ini")).c_str(), nullptr);  // cannot be written
  Start();
  form_->List().Put(Rec("beta", "b"));  // a change not saved yet
  form_->ExitBtnClick(form_.get());
  ASSERT_TRUE(WaitFor([&] { return !boxes_.Boxes().empty(); }));
  EXPECT_EQ(boxes_.Boxes()[0].caption, texts::Texts().Warning);
  // Which file, and the system's reason.
  const std::string text = boxes_.Boxes()[0].text;
  EXPECT_EQ(text.rfind("ﾌｧｲﾙに書込めませんでした\n処理をｽｷｯﾌﾟします\r\n" + Path("Tavrin.ini") + "\r\n", 0), 0u)
      << text;
  EXPECT_EQ(form_->Handle(), nullptr);
  EXPECT_EQ(ReadFileBytes(Path("Tavrin.dat")).size(), 104u);
}

// The program and other writers (tavrin-cli, another copy of the program)
// change one store: each change is saved as it is made, merged with what
// the others saved, and what they save shows in the program at once.
TEST_F(MainForm, StoreSharedWithOtherWritersKeepsEveryChange) {
  Entries({Rec("alpha", "a")});
  Settings("[OPTION]\r\nPASSID=alpha\r\n");
  Start();
  TPasswdList other;
  auto change = [&](const std::function<void(TPasswdList&)>& f) { other.UpdateFile(Path("Tavrin.dat"), f); };
  auto names = [](const TPasswdList& list) {
    std::string all;
    for (int32_t i = 0; i < list.Count(); ++i) all += list.GetName(i) + ",";
    return all;
  };
  auto onDisk = [&] {
    TPasswdList disk;
    disk.LoadFromFile(Path("Tavrin.dat"));
    return names(disk);
  };
  change([](TPasswdList& l) { l.Put(Rec("beta", "b")); });
  ASSERT_TRUE(WaitFor([&] { return names(form_->List()) == "alpha,beta,"; })) << names(form_->List());
  EXPECT_EQ(form_->SelPass->Count(), 2);  // the menu too
  EXPECT_EQ(form_->ActivePass->SelectedText(), "alpha");  // still the active entry

  // Another writer's change the program has not seen yet, then one of its own.
  change([](TPasswdList& l) { l.Put(Rec("delta", "d")); });
  form_->P_SetupClick(form_.get());
  form_->NickName->SetText("gamma");
  form_->MasterKey->SetText("g");
  form_->AddBtnClick(form_->AddBtn);
  EXPECT_EQ(onDisk(), "alpha,beta,delta,gamma,");
  change([](TPasswdList& l) { l.Delete(l.IndexOfName("beta")); });
  ASSERT_TRUE(WaitFor([&] { return names(form_->List()) == "alpha,delta,gamma,"; })) << names(form_->List());
  form_->NameList->SetItemIndex(0);
  form_->DeleteBtnClick(form_->DeleteBtn);  // alpha, the active entry: told
  EXPECT_EQ(onDisk(), "delta,gamma,");
  form_->CloseBtnClick(form_.get());
  form_->ExitBtnClick(form_.get());
  EXPECT_EQ(form_->Handle(), nullptr);
  EXPECT_EQ(onDisk(), "delta,gamma,");
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, texts::Texts().ActiveGone);
}

// Logging off or shutting down ends the program without its exit: it says
// yes to the end and saves settings and entries, without a box.
TEST_F(MainForm, EndOfTheSessionSavesEverything) {
  Entries({Rec("alpha", "a")});
  Start();
  form_->ToggleKey->SetHotKey(0xC059);
  form_->List().Put(Rec("beta", "b"));  // a change not saved yet
  EXPECT_EQ(SendMessageA(form_->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  SendMessageA(form_->Handle(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  TIniFile ini(Path("Tavrin.ini"));
  EXPECT_EQ(ini.ReadInteger("OPTION", "TOGGLE", -1), 0xC059);
  TPasswdList saved;
  saved.LoadFromFile(Path("Tavrin.dat"));
  EXPECT_EQ(saved.Count(), 2);
  Pump(200);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// A store cut short is reported once the program runs and never written
// over; changes go to a file beside it, which the next start goes on with.
TEST_F(MainForm, StoreCutShortIsReportedAndKept) {
  Entries({Rec("alpha", "a"), Rec("beta", "b"), Rec("gamma", "c")});
  const std::string cut = ReadFileBytes(Path("Tavrin.dat")).substr(0, 130);
  WriteFileBytes(Path("Tavrin.dat"), cut);
  int32_t kept = 0;
  for (const char* name : {"delta", "epsilon"}) {
    SCOPED_TRACE(name);
    boxes_.Clear();
    Start();
    EXPECT_EQ(form_->List().Count(), kept++);  // what earlier runs kept aside
    ASSERT_TRUE(WaitFor([&] { return !boxes_.Boxes().empty(); }));
    const std::string text = boxes_.Boxes()[0].text;
    EXPECT_EQ(text.rfind(texts::Texts().StoreCut, 0), 0u) << text;
    EXPECT_NE(text.find(Path("Tavrin.dat.new")), std::string::npos) << text;
    form_->List().Put(Rec(name, "k"));
    form_->ExitBtnClick(form_.get());
    EXPECT_EQ(form_->Handle(), nullptr);
    EXPECT_EQ(ReadFileBytes(Path("Tavrin.dat")), cut);
  }
  TPasswdList aside;
  aside.LoadFromFile(Path("Tavrin.dat.new"));
  EXPECT_EQ(aside.Count(), 2);
}

// Menu ids go round without ever landing on one a live item holds: after
// 70,000 rebuilds of the entries' menu, each with a new entry, no two items
// of the tray menu share an id (an entry could once take Exit's).
TEST_F(MainForm, MenuIdsStayUniqueThroughEveryRebuild) {
  Entries({Rec("alpha", "a")});
  Start();
  const auto allUnique = [this] {
    std::vector<UINT> ids;
    std::function<void(const ui::TMenuItem&)> walk = [&](const ui::TMenuItem& item) {
      for (const auto& child : item.Items) {
        ids.push_back(child->Id);
        walk(*child);
      }
    };
    walk(form_->PopupMenu1->Items);
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) == ids.end() && (ids.empty() || ids.front() != 0);
  };
  ASSERT_TRUE(allUnique());
  int clashes = 0;
  for (int i = 0; i < 70000; ++i) {
    form_->List().Put(Rec("new " + std::to_string(i), "k"));
    if (i > 0) form_->List().Delete(form_->List().IndexOfName("new " + std::to_string(i - 1)));
    form_->BuildPassMenu();
    if (!allUnique()) ++clashes;
  }
  EXPECT_EQ(clashes, 0);
  EXPECT_EQ(form_->SelPass->Count(), 2);
}

}  // namespace
}  // namespace tavrin
