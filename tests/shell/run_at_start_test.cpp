// Starting with Windows through the user's Run key, in the test's Wine
// prefix, with the user's choice in Task Manager or Settings respected.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "main_form_fixture.h"
#include "shell/run_at_start.h"
#include "system/utf16.h"
#include "support/win_support.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

// The program's values under Run and StartupApproved\Run, removed again
// when the test ends.
struct TStartValues {
  ~TStartValues() {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, TRunAtStart::kRunKey, TRunAtStart::kValueName);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, TRunAtStart::kApprovedKey, TRunAtStart::kValueName);
  }
  static void Set(const wchar_t* key, DWORD type, const void* data, size_t size) {
    RegSetKeyValueW(HKEY_CURRENT_USER, key, TRunAtStart::kValueName, type, data, static_cast<DWORD>(size));
  }
  static void SetRun(const std::string& command) {
    const std::wstring w = WideOfUtf8(command);
    Set(TRunAtStart::kRunKey, REG_SZ, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
  }
  static void SetApproved(BYTE first) {
    const BYTE data[12] = {first};
    Set(TRunAtStart::kApprovedKey, REG_BINARY, data, sizeof data);
  }
  // The Run value, or "<none>".
  static std::string Run() {
    wchar_t text[1024] = {};
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, TRunAtStart::kRunKey, TRunAtStart::kValueName, RRF_RT_REG_SZ, nullptr, text,
                     &size) != ERROR_SUCCESS)
      return "<none>";
    return Utf8OfWide(text, wcslen(text));
  }
};

TEST_F(MainForm, StartWithWindowsWrittenRemovedMovedAndLeftToTheUser) {
  TStartValues values;
  Start();
  const std::string here = "C:\\Program Files\\キー ツール\\Tavrin.exe";
  Application().ExeName = here;
  auto shown = [&](bool on) {
    form_->ShowMenuState();
    return form_->StartWin->Checked == on && form_->StartCheck->Checked() == on;
  };
  EXPECT_EQ(TStartValues::Run(), "<none>");  // never on without the user
  EXPECT_TRUE(shown(false));

  form_->StartWinClick(form_->StartWin);
  EXPECT_EQ(TStartValues::Run(), "\"" + here + "\"");
  EXPECT_TRUE(shown(true));
  form_->StartWinClick(form_->StartCheck);
  EXPECT_EQ(TStartValues::Run(), "<none>");
  EXPECT_TRUE(shown(false));

  // Moved since: the item says so, and turning it on writes the new path.
  TStartValues::SetRun("\"C:\\Old place\\Tavrin.exe\" /quiet");
  EXPECT_TRUE(shown(false));
  EXPECT_EQ(form_->StartWin->Caption, texts::Texts().StartMoved);
  form_->StartWinClick(form_->StartWin);
  EXPECT_EQ(TStartValues::Run(), "\"" + here + "\"");
  EXPECT_TRUE(shown(true));
  EXPECT_NE(form_->StartWin->Caption, texts::Texts().StartMoved);

  // Turned off by the user in Task Manager: shown off, told how to turn it
  // back on, and nothing is overridden.
  TStartValues::SetApproved(3);
  EXPECT_TRUE(shown(false));
  form_->StartWinClick(form_->StartWin);
  EXPECT_TRUE(WaitFor([&] { return HasText(boxes_.Boxes(), texts::Texts().StartOffByUser); }));
  EXPECT_EQ(TStartValues::Run(), "\"" + here + "\"");
  EXPECT_EQ(TRunAtStart(here).State(), TStartState::OffByUser);
  TStartValues::SetApproved(2);  // turned on there again
  EXPECT_TRUE(shown(true));
}

}  // namespace
}  // namespace tavrin
