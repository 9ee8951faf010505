// Copies of the programs the user names are left alone in watch mode: the
// clipboard owner's program, the list on the properties page and in the
// settings file.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "main_form_fixture.h"
#include "shell/owner_program.h"
#include "text/text_cipher.h"
#include "support/win_support.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

// A window of this test program, which owns the copies it makes.
struct TOwnerWindow {
  HWND Handle = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ~TOwnerWindow() { DestroyWindow(Handle); }
};

TEST_F(MainForm, CopiesOfListedProgramsAreLeftAlone) {
  TOwnerWindow owner;
  EXPECT_TRUE(SameFileName(ProgramOfWindow(owner.Handle), "shell_test.exe"));
  struct Case {
    const char* programs;
    bool leftAlone;
  };
  for (const Case& k : {Case{"Code.exe|SHELL_TEST.EXE", true}, Case{"Code.exe|shell_test.ex", false}}) {
    SCOPED_TRACE(k.programs);
    Settings(std::string("[OPTION]\r\nCLIPVIEW=0\r\n[LEFTALONE]\r\nPROGRAMS=") + k.programs + "\r\n");
    Start();
    const std::string copy = "copied in an editor";
    SetClipboardUnicode(WideOfUtf8(copy), nullptr, owner.Handle);
    const bool changed = WaitFor([&] { return GetClipboardText() != copy; }, k.leftAlone ? 500 : 3000);
    EXPECT_EQ(changed, !k.leftAlone);
    // A copy with no owner is nobody's: processed.
    EXPECT_TRUE(TTextCipher().IsEncrypted(CopyAndWait("no owner")));
    // The one-shot still acts on the listed program's copy.
    form_->SetWatchMode(false);
    SetClipboardUnicode(WideOfUtf8(copy), nullptr, owner.Handle);
    form_->HotKeyAction(0);
    EXPECT_TRUE(TTextCipher().IsEncrypted(GetClipboardText()));
    form_->ExitBtnClick(form_.get());
    form_.reset();
  }
}

// Names are added and removed on the page and kept in their own section as
// bytes; a blank name or a path is refused and nothing is lost.
TEST_F(MainForm, LeftAloneListSetAndKeptAsBytes) {
  const std::string ini = "[OPTION]\r\nTOGGLE=0\r\nONECE=0\r\nCLIPVIEW=1\r\nPASSID=\r\n"
                          "[LEFTALONE]\r\nPROGRAMS=Code.exe|メモ帳.exe\r\n";
  Settings(ini);
  Start();
  EXPECT_EQ(form_->LeftAlone(), (std::vector<std::string>{"Code.exe", "メモ帳.exe"}));
  form_->ExitBtnClick(form_.get());
  EXPECT_EQ(ReadFileBytes(Path("Tavrin.ini")), ini);  // the same bytes

  Start();
  form_->P_SetupClick(form_.get());
  for (const char* bad : {"", "   ", "C:\\Tools\\x.exe", "a|b.exe", "*.exe"}) {
    SCOPED_TRACE(bad);
    form_->ProgramName->SetText(bad);
    EXPECT_THROW(form_->AddProgramClick(form_->AddProgram), std::runtime_error);
    EXPECT_EQ(form_->ProgramName->Text(), bad);
    EXPECT_EQ(form_->LeftAlone().size(), 2u);
  }
  form_->ProgramName->SetText("  mstsc.exe ");
  form_->AddProgramClick(form_->AddProgram);
  form_->ProgramName->SetText("CODE.EXE");  // there already
  form_->AddProgramClick(form_->AddProgram);
  form_->ProgramList->SetItemIndex(1);
  form_->DeleteProgramClick(form_->DeleteProgram);
  EXPECT_EQ(form_->LeftAlone(), (std::vector<std::string>{"Code.exe", "mstsc.exe"}));
  EXPECT_EQ(form_->ProgramList->Items.Count(), 2);
  form_->CloseBtnClick(form_.get());
  form_->ExitBtnClick(form_.get());
  EXPECT_NE(ReadFileBytes(Path("Tavrin.ini")).find("\r\n[LEFTALONE]\r\nPROGRAMS=Code.exe|mstsc.exe\r\n"),
            std::string::npos);
}

// A copy whose program cannot be named (a program of another user, a
// process gone) may be one of the listed ones: left alone while the list
// is not empty; with no list, nothing is left alone.
TEST(LeftAlone, ACopyOfAProgramThatCannotBeNamed) {
  struct Case {
    std::vector<std::string> list;
    std::string program;
    bool leftAlone;
  };
  const Case cases[] = {
      {{}, "", false},
      {{}, "Code.exe", false},
      {{"Code.exe"}, "code.EXE", true},
      {{"Code.exe"}, "notepad.exe", false},
      {{"Code.exe"}, "", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.program + " among " + std::to_string(k.list.size()));
    EXPECT_EQ(LeftAloneCopy(k.list, k.program), k.leftAlone);
  }
}

}  // namespace
}  // namespace tavrin
