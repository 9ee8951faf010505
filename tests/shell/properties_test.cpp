// The properties window and the menu as a user drives them: nothing typed,
// pressed or imported ends the program, loses an entry or changes the
// active key behind the user's back, and no window hides one the user must
// answer.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "main_form_fixture.h"
#include "shell/settings.h"
#include "store/inifile.h"
#include "store/store_file.h"
#include "text/text_cipher.h"
#include "support/win_support.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

std::string ActiveName(TMainForm& form) {
  const int32_t active = form.List().FActive;
  return active >= 0 && active < form.List().Count() ? form.List().GetName(active) : "";
}

// Keys run their handlers before the window procedure: a refusal there is
// told as the mouse's is, and the program goes on.
TEST_F(Keyboard, RefusedInputFromTheKeysIsToldAndTheProgramGoesOn) {
  Entries({Rec("alpha", "a")});
  Settings("[OPTION]\r\nPASSID=alpha\r\n");
  WriteFileBytes(Path("junk.dat"), std::string(56, '\x5A'));
  Open();
  form_->ChooseImportFile = [this] { return Path("junk.dat"); };
  form_->PageControl1->SetActivePageIndex(1);
  form_->PageControl1Change(form_->PageControl1);
  struct Case {
    const char* name;
    const char* key;
    const char* told;
  };
  const Case cases[] = {
      {"Cat\xF0\x9F\x98\x80", "k", texts::Texts().NotShiftJis},
      {"ProjectAlphaTeam1", "k", texts::Texts().NameTooLong},
      {"nine", "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A\xE3\x81\x8B\xE3\x81\x8D\xE3\x81\x8F\xE3\x81\x91",
       texts::Texts().TooLong},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.told);
    boxes_.Clear();
    form_->NickName->SetText(k.name);
    form_->MasterKey->SetText(k.key);
    form_->NickName->SetFocus();
    Settle();
    Press({VK_RETURN});
    ASSERT_TRUE(WaitFor([&] { return HasText(boxes_.Boxes(), k.told); }));
    EXPECT_EQ(form_->List().Count(), 1);
  }
  // Alt+I: a file that is no store here.
  boxes_.Clear();
  Press({VK_MENU, 'I'});
  ASSERT_TRUE(WaitFor([&] { return HasText(boxes_.Boxes(), texts::Texts().StoreRefused); }));
  EXPECT_EQ(form_->List().Count(), 1);
  // Delete on the active entry: gone, and told that the default key is next.
  boxes_.Clear();
  form_->NameList->SetFocus();
  form_->NameList->SetItemIndex(0);
  form_->NameListClick(form_->NameList);
  Press({VK_DELETE});
  ASSERT_TRUE(WaitFor([&] { return HasText(boxes_.Boxes(), texts::Texts().ActiveGone); }));
  EXPECT_EQ(form_->List().Count(), 0);
  EXPECT_TRUE(IsWindow(form_->Handle()));
}

// The active entry is the same entry after every change, or none and told.
TEST_F(MainForm, TheActiveEntryIsKeptByIdentity) {
  Entries({Rec("Family", "f"), Rec("Zed", "z")});
  Settings("[OPTION]\r\nPASSID=Zed\r\n");
  {
    TPasswdList file;
    file.Put(Rec("Friend", "x"));
    file.SaveToFile(Path("friend.dat"));
  }
  Start();
  form_->P_SetupClick(form_.get());
  form_->PageControl1->SetActivePageIndex(1);
  form_->NameList->SetItemIndex(0);
  form_->DeleteBtnClick(form_->DeleteBtn);  // Family
  form_->PageControl1->SetActivePageIndex(0);
  form_->PageControl1Change(form_->PageControl1);
  EXPECT_EQ(ActiveName(*form_), "Zed");
  EXPECT_EQ(form_->ActivePass->SelectedText(), "Zed");
  form_->NickName->SetText("Alpha");
  form_->MasterKey->SetText("a");
  form_->AddBtnClick(form_->AddBtn);
  EXPECT_EQ(ActiveName(*form_), "Zed");
  form_->ImportFile(Path("friend.dat"));
  EXPECT_EQ(ActiveName(*form_), "Zed");
  form_->CloseBtnClick(form_.get());
  // Text is sealed under Zed's keys, not the default key.
  const ui::TClipboardResult sealed = form_->TransformText("to Zed");
  TTextCipher zed("z");
  ASSERT_TRUE(zed.IsEncrypted(sealed.Text));
  EXPECT_EQ(zed.DecryptText(sealed.Text), "to Zed");
  EXPECT_TRUE(boxes_.Boxes().empty());
  // Another writer deletes it: none, and the user is told.
  TPasswdList other;
  other.UpdateFile(Path("Tavrin.dat"), [](TPasswdList& list) { list.Delete(list.IndexOfName("Zed")); });
  ASSERT_TRUE(WaitFor([&] { return form_->List().IndexOfName("Zed") < 0; }));
  EXPECT_EQ(ActiveName(*form_), "");
  EXPECT_TRUE(WaitFor([&] { return HasText(boxes_.Boxes(), texts::Texts().ActiveGone); }));
  form_->ExitBtnClick(form_.get());
  EXPECT_EQ(TIniFile(Path("Tavrin.ini")).ReadString("OPTION", "PASSID", "?"), "");
}

// Two names that code page 932 shows alike (0x81E0 and 0x8790 are both
// U+2252): the one chosen is the one used.
TEST_F(MainForm, NamesShownAlikeAreToldApartByTheirBytes) {
  const std::string first = "\x81\xE0", second = "\x87\x90";
  Entries({Rec(first, "k1"), Rec(second, "k2")});
  Settings("[OPTION]\r\nPASSID=" + second + "\r\n");
  Start();
  EXPECT_EQ(ActiveName(*form_), second);
  const int32_t index = form_->List().IndexOfName(first);
  form_->PassMenuClick((*form_->SelPass)[index]);
  EXPECT_EQ(ActiveName(*form_), first);
  form_->PassMenuClick((*form_->SelPass)[1 - index]);
  EXPECT_EQ(ActiveName(*form_), second);
  form_->ExitBtnClick(form_.get());
  EXPECT_EQ(TIniFile(Path("Tavrin.ini")).ReadString("OPTION", "PASSID", ""), second);
}

// An import adds what the file holds; for a name in both the user says once
// whose keys stay; the file is only read.
TEST_F(MainForm, ImportAddsAndAsksOnceForNamesInBoth) {
  Entries({Rec("Family", "f"), Rec("Work", "w")});
  Settings("[OPTION]\r\nPASSID=Work\r\n");
  {
    TPasswdList file;
    file.Put(Rec("Friend", "x"));
    file.Put(Rec("Work", "theirs"));
    file.Put(Rec("Family", "f"));  // the same keys: nothing to ask
    file.SaveToFile(Path("import.dat"));
  }
  SetFileAttributesW(WideOfUtf8(Path("import.dat")).c_str(), FILE_ATTRIBUTE_READONLY);
  Start();
  struct Case {
    int answer;
    const char* workKey;
    int count;
  };
  for (const Case& k : {Case{IDCANCEL, "w", 2}, Case{IDNO, "w", 3}, Case{IDYES, "theirs", 3}}) {
    SCOPED_TRACE(k.answer);
    boxes_.Clear();
    boxes_.Answer = k.answer;
    form_->ImportFile(Path("import.dat"));
    EXPECT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(form_->List().Count(), k.count);
    EXPECT_EQ(form_->List().GetMasterKey(form_->List().IndexOfName("Work")), k.workKey);
    EXPECT_EQ(ActiveName(*form_), "Work");
    TPasswdList saved;
    saved.LoadFromFile(Path("Tavrin.dat"));
    EXPECT_EQ(saved.Count(), k.count);
  }
  boxes_.Answer = IDOK;
  EXPECT_EQ(form_->List().GetName(0), "Family");  // sorted, as an added name is
  EXPECT_EQ(GetFileAttributesW(WideOfUtf8(Path("import.dat.lock")).c_str()), INVALID_FILE_ATTRIBUTES);
  SetFileAttributesW(WideOfUtf8(Path("import.dat")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// An imported entry whose name holds a line break or another control
// character is refused and told (written as the active entry's name, it
// would break the settings file); the others come in.
TEST_F(MainForm, ImportRefusesNamesWithControlCharacters) {
  Entries({Rec("Work", "w")});
  {
    TPasswdList file;
    for (const char* name : {"Friend", "two\r\nlines", "tab\there", "del\x7f", "\x96\xbc\x91\x4f"})
      file.Put(Rec(name, "x"));
    file.SaveToFile(Path("import.dat"));
  }
  Start();
  form_->ImportFile(Path("import.dat"));
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_TRUE(HasText(boxes_.Boxes(), texts::Texts().NamesWithControls));
  EXPECT_TRUE(HasText(boxes_.Boxes(), ": 3"));
  std::vector<std::string> names;
  for (int32_t i = 0; i < form_->List().Count(); ++i) names.push_back(form_->List().GetName(i));
  EXPECT_EQ(names, (std::vector<std::string>{"Friend", "Work", "\x96\xbc\x91\x4f"}));
  form_->PassMenuClick((*form_->SelPass)[0]);
  form_->ExitBtnClick(form_.get());
  for (const std::string& line : {std::string("PASSID=Friend\r\n")})
    EXPECT_NE(ReadFileBytes(Path("Tavrin.ini")).find(line), std::string::npos);
}

// A name is never cut into another entry's, a blank one is no name, and an
// existing name's keys are replaced only when the user says so.
TEST_F(MainForm, LongBlankAndExistingNames) {
  Entries({Rec("ProjectAlphaTeam", "old")});
  Start();
  form_->P_SetupClick(form_.get());
  for (const char* name : {"ProjectAlphaTeam1", "Project Alpha 2024",
                           "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE5\x90\x8D\xE5\x89\x8D\xE3\x81\xA7\xE3\x81\x99\xE3\x81\xAD",
                           "   ", "\xE3\x80\x80\t"}) {
    SCOPED_TRACE(name);
    form_->NickName->SetText(name);
    form_->MasterKey->SetText("new");
    EXPECT_THROW(form_->AddBtnClick(form_->AddBtn), std::runtime_error);
    EXPECT_EQ(form_->List().Count(), 1);
    EXPECT_EQ(form_->List().GetMasterKey(0), "old");
  }
  form_->NickName->SetText("ProjectAlphaTeam");
  form_->MasterKey->SetText("new");
  for (const auto& [answer, key] : {std::pair{IDNO, "old"}, std::pair{IDYES, "new"}}) {
    boxes_.Clear();
    boxes_.Answer = answer;
    form_->AddBtnClick(form_->AddBtn);
    EXPECT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(form_->List().GetMasterKey(0), key);
  }
  boxes_.Answer = IDOK;
}

// Runs once inside the modal loop that is open then (a timer's call).
std::function<void()> gDuringModal;
VOID CALLBACK RunDuringModal(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  const std::function<void()> during = std::move(gDuringModal);
  gDuringModal = nullptr;
  if (during) during();
}
void DuringModal(std::function<void()> during) {
  gDuringModal = std::move(during);
  SetTimer(nullptr, 0, 50, RunDuringModal);
}

// The about box and the properties window never hide each other, and a
// second ask brings the open one forward.
TEST_F(Keyboard, AboutAndPropertiesTogether) {
  Start();
  asMain_ = std::make_unique<MainFormFor>(form_.get());
  int shown = 0;
  form_->AboutDialog1.OnShow = [&](TAboutForm& box) {
    ++shown;
    const HWND about = box.Handle();
    DuringModal([&, about] {
      form_->P_SetupClick(form_.get());  // from the menu, while the box is open
      form_->AboutClick(form_.get());
      form_->WMTrayIcon(1, NIN_SELECT);
      EXPECT_FALSE(form_->Visible());
      EXPECT_EQ(Application().BoxOwner(), about);
      PostMessageW(about, WM_CLOSE, 0, 0);
    });
  };
  form_->AboutClick(form_.get());
  EXPECT_EQ(shown, 1);
  // Opened over the properties window: owned by it, so above it.
  form_->P_SetupClick(form_.get());
  ASSERT_TRUE(form_->Visible());
  EXPECT_EQ(Application().BoxOwner(), form_->Handle());
  form_->AboutDialog1.OnShow = [&](TAboutForm& box) {
    const HWND about = box.Handle();
    DuringModal([&, about] {
      EXPECT_EQ(GetWindow(about, GW_OWNER), form_->Handle());
      EXPECT_EQ(Application().BoxOwner(), about);
      PostMessageW(about, WM_CLOSE, 0, 0);
    });
  };
  form_->AboutClick(form_.get());
  // A click on the icon while the window is shown brings it forward.
  HWND other = CreateWindowExW(0, L"STATIC", L"another window", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                               nullptr, nullptr, nullptr);
  SetForegroundWindow(other);
  Settle();
  ASSERT_EQ(GetForegroundWindow(), other);
  form_->WMTrayIcon(1, NIN_SELECT);
  EXPECT_EQ(GetForegroundWindow(), form_->Handle());
  DestroyWindow(other);
}

// A key copied to be pasted into the window stays a key.
TEST_F(MainForm, WatchingPausesWhileTheWindowIsOpen) {
  Settings("[OPTION]\r\nCLIPVIEW=0\r\n");
  Start();
  ASSERT_TRUE(form_->Watch().Watching());
  form_->P_SetupClick(form_.get());  // from the menu
  EXPECT_FALSE(form_->Watch().Watching());
  SetClipboardText("MyKey123");
  Pump(500);
  EXPECT_EQ(GetClipboardText(), "MyKey123");
  form_->CloseBtnClick(form_.get());
  EXPECT_TRUE(form_->Watch().Watching());
  EXPECT_NE(CopyAndWait("after"), "after");
  // Paused before: still paused after.
  form_->SetWatchMode(false);
  form_->P_SetupClick(form_.get());
  form_->CloseBtnClick(form_.get());
  EXPECT_FALSE(form_->Watch().Watching());
}

// Armour that lost its end is left as it is, and the user is told.
TEST_F(MainForm, CutArmourIsLeftAloneAndTold) {
  Settings("[OPTION]\r\nCLIPVIEW=0\r\n");
  Start();
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i * 7 % 26);  // no runs to pack
  const std::string armour = TTextCipher().Encrypt(text);
  const std::string cut = armour.substr(0, armour.size() / 2);
  boxes_.Clear();
  SetClipboardText(cut);
  ASSERT_TRUE(WaitFor([&] { return HasText(boxes_.Boxes(), texts::Texts().ArmourCut); }));
  EXPECT_EQ(GetClipboardText(), cut);
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
}

// One key for both hotkeys is refused where it is set.
TEST_F(MainForm, OneKeyForBothHotkeysIsRefused) {
  Start();
  form_->P_SetupClick(form_.get());
  form_->ToggleKey->SetHotKey(0x4041);
  form_->OneShotKey->SetHotKey(0x4041);
  EXPECT_THROW(form_->CloseBtnClick(form_.get()), std::runtime_error);
  EXPECT_TRUE(form_->Visible());
  form_->OneShotKey->SetHotKey(0x4042);
  form_->CloseBtnClick(form_.get());
  EXPECT_FALSE(form_->Visible());
}

// Entry names in the menu are shown as they are: "&" marks no key, "-" is
// no line.
TEST_F(MainForm, EntryNamesInTheMenuAreLiteral) {
  Entries({Rec("-", "a"), Rec("R&D", "b")});
  Start();
  std::vector<std::string> names;
  std::vector<bool> lines;
  form_->PopupMenu1->Track = [&](HMENU menu, HWND, int, int) -> UINT {
    HMENU sub = GetSubMenu(menu, 0);
    for (int i = 0; i < GetMenuItemCount(sub); ++i) {
      MENUITEMINFOW mi{};
      mi.cbSize = sizeof mi;
      mi.fMask = MIIM_FTYPE;
      GetMenuItemInfoW(sub, static_cast<UINT>(i), TRUE, &mi);
      lines.push_back((mi.fType & MFT_SEPARATOR) != 0);
      wchar_t text[64] = {};
      GetMenuStringW(sub, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
      names.push_back(Utf8OfWide(text, wcslen(text)));
    }
    return GetMenuItemID(sub, 0);
  };
  form_->WMTrayIcon(1, WM_CONTEXTMENU);
  EXPECT_EQ(names, (std::vector<std::string>{"-", "R&&D"}));
  EXPECT_EQ(lines, (std::vector<bool>{false, false}));
  EXPECT_EQ(ActiveName(*form_), "-");  // a name like any other
}

// Each setting is saved when it changes, as the store is: a program killed
// after it (its form gone without its exit) starts again with it. Nothing
// is written while nothing changes.
TEST_F(MainForm, ASettingChangedIsKeptWhenTheProgramIsKilled) {
  Entries({Rec("alpha", "a"), Rec("beta", "b")});
  const std::string ini = "[OPTION]\r\nCLIPVIEW=1\r\nPASSID=alpha\r\n";
  Settings(ini);
  Start();
  EXPECT_EQ(ReadFileBytes(Path("Tavrin.ini")), ini);  // started: nothing changed
  form_->P_SetupClick(form_.get());
  form_->ToggleKey->SetHotKey(0x4041);
  form_->ClearCheck->SetChecked(true);
  form_->ClearDelay->SetText("45");
  form_->ProgramName->SetText("keepass.exe");
  form_->AddProgramClick(form_->AddProgram);
  form_->CloseBtnClick(form_.get());
  form_->PassMenuClick((*form_->SelPass)[1]);
  const TSettings saved = ReadSettings(Path("Tavrin.ini"));
  EXPECT_EQ(saved.Toggle, 0x4041);
  EXPECT_EQ(saved.ClearAfter, 45);
  EXPECT_EQ(saved.PassId, "beta");
  EXPECT_EQ(saved.LeftAlone, std::vector<std::string>{"keepass.exe"});
  form_.reset();  // killed: no exit, nothing saved at the end

  Start();
  EXPECT_EQ(form_->ToggleKey->HotKey(), 0x4041);
  EXPECT_EQ(form_->Watch().ClearAfter, 45000u);
  EXPECT_EQ(form_->List().GetName(form_->List().FActive), "beta");
  EXPECT_EQ(form_->LeftAlone(), std::vector<std::string>{"keepass.exe"});
}

// Another writer (tavrin-cli entries delete) takes the active entry away
// while the program watches: watching pauses and the user is asked; until
// the user chooses, a copy stays as copied and the one-shot asks again.
// An entry picked in the menu, or the default key in the box, goes on.
TEST_F(MainForm, TheActiveEntryGoneWhileWatchingFailsClosed) {
  Entries({Rec("alpha", "a"), Rec("beta", "b")});
  Settings("[OPTION]\r\nCLIPVIEW=0\r\nPASSID=alpha\r\n");
  Start();
  ASSERT_TRUE(TTextCipher("a").IsEncrypted(CopyAndWait("under alpha")));
  boxes_.Answer = IDCANCEL;  // choose in the menu
  TPasswdList other;
  other.UpdateFile(Path("Tavrin.dat"), [](TPasswdList& list) { list.Delete(list.IndexOfName("alpha")); });
  ASSERT_TRUE(WaitFor([&] { return HasText(boxes_.Boxes(), texts::Texts().ActiveGone); }));
  const std::string copy = "copied while no entry is chosen";
  SetClipboardText(copy);
  Pump(800);
  EXPECT_EQ(GetClipboardText(), copy);  // stays as copied
  form_->HotKeyAction(1);               // watching on: asks again
  form_->SetWatchMode(false);
  form_->HotKeyAction(0);               // the one-shot: asks again
  Pump(300);
  EXPECT_EQ(GetClipboardText(), copy);
  EXPECT_EQ(boxes_.Boxes().size(), 3u);
  form_->PassMenuClick((*form_->SelPass)[0]);  // beta: watching goes on under it
  EXPECT_TRUE(TTextCipher("b").IsEncrypted(CopyAndWait("under beta")));

  // Gone again, and the box's OK: the default key, by the user's choice.
  boxes_.Clear();
  boxes_.Answer = IDOK;
  other.UpdateFile(Path("Tavrin.dat"), [](TPasswdList& list) { list.Delete(list.IndexOfName("beta")); });
  ASSERT_TRUE(WaitFor([&] { return HasText(boxes_.Boxes(), texts::Texts().ActiveGone); }));
  EXPECT_TRUE(TTextCipher().IsEncrypted(CopyAndWait("under the default key")));
}

}  // namespace
}  // namespace tavrin
