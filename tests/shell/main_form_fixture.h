// The fixtures of the main form's tests in process: a form started in a
// folder of its own with the settings and entries a test gives, and the
// same with the program's own message loop taking the keys.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "support/store_support.h"
#include "shell/main_form.h"
#include "store/passwd_list.h"
#include "ui/application.h"
#include "ui/texts.h"
#include "support/win_support.h"

namespace tavrin::testing {

using ui::Application;

// Whether any box told the text.
inline bool HasText(const std::vector<BoxWatcher::Box>& boxes, const std::string& text) {
  for (const auto& box : boxes)
    if (box.text.find(text) != std::string::npos) return true;
  return false;
}

class MainForm : public ::testing::Test {
 protected:
  void SetUp() override {
    Application().Initialize();
    Application().Title = texts::kTitle;
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '-';  // a parameterised test's name
    dir_ = TempFolder(name);
    Application().ExeName = dir_ + "\\Tavrin.exe";
  }
  void TearDown() override {
    if (form_ && form_->Handle()) form_->ExitBtnClick(form_.get());
    Application().SystemLanguage = [] { return std::string("ja"); };
    form_.reset();
    Pump(50);
    RemoveTree(dir_);
  }
  void Settings(const std::string& ini) { WriteFileBytes(Path("Tavrin.ini"), ini); }
  void Entries(const std::vector<TPasswdRec>& recs) {
    TPasswdList list;
    for (const auto& r : recs) list.Put(r);
    list.SaveToFile(Path("Tavrin.dat"));
  }
  void Start() {
    form_ = std::make_unique<TMainForm>();
    form_->Create();
    Pump(100);
  }
  std::string Path(const std::string& name) const { return dir_ + "\\" + name; }
  // Copies text as another program would, and waits until it changes.
  std::string CopyAndWait(const std::string& text) {
    SetClipboardText(text);
    WaitFor([&] { return GetClipboardText() != text; }, 3000);
    return GetClipboardText();
  }

  std::string dir_;
  std::unique_ptr<TMainForm> form_;
  BoxWatcher boxes_;
};

class Keyboard : public MainForm {
 protected:
  struct MainFormFor {
    explicit MainFormFor(ui::TForm* f) { Application().MainForm = f; }
    ~MainFormFor() { Application().MainForm = nullptr; }
  };
  void Open() {
    Start();
    asMain_ = std::make_unique<MainFormFor>(form_.get());
    form_->P_SetupClick(form_.get());
    SetForegroundWindow(form_->Handle());
    Settle();
  }
  void TearDown() override {
    asMain_.reset();
    MainForm::TearDown();
  }
  // Lets the program's own loop (with its keyboard handling) take the keys.
  static void Settle() {
    for (int i = 0; i < 8; ++i) {
      Application().ProcessMessages();
      Sleep(15);
    }
  }
  void Press(const std::vector<WORD>& keys) {
    PressKeys(keys);
    Settle();
  }
  // The named control has the focus (for a radio group: one of its buttons).
  bool Focused(const std::string& name) const {
    HWND h = form_->Control(name)->Handle;
    HWND f = GetFocus();
    return f == h || ((name == "WatchEnable" || name == "TellMode") && IsChild(h, f));
  }
  void Click(ui::TControl* c) {
    RECT r;
    GetWindowRect(c->Handle, &r);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Settle();
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &in[0], sizeof(INPUT));
    Settle();
    SendInput(1, &in[1], sizeof(INPUT));
    Settle();
  }
  std::unique_ptr<MainFormFor> asMain_;
};

}  // namespace tavrin::testing
