// The about box: the version line, line marks, placement, the bevel label,
// and the box opened from the running program.
#include <gtest/gtest.h>
#include <windows.h>

#include "about/about_box.h"
#include "shell/main_form.h"
#include "ui/texts.h"
#include "ui/application.h"
#include "support/win_support.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

// Checks the about box from its parts up to the whole: the text and placement helpers get plain
// values, the bevel label is driven as an object and painted into a memory bitmap, and then the
// main form opens the real box. In those last runs a callback on the dialog copies the texts out
// while the box exists and posts its close, so that AboutClick returns and the copies can be
// checked. The application object is shared between tests, so its title, exe name and language are
// set before the form is created.
TEST(AboutBox, VersionLine) {
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"KettrinLite.", "1.0.0.9"}, "KettrinLite.\nVersion. 1.0.0 (Build 9)"},
      {{"KettrinLite.", "2.5"}, "KettrinLite.\nVersion. 2 (Build 5)"},
      {{"KettrinLite.", "9"}, "KettrinLite.\nVersion (Build  9)"},
      {{"", ""}, "\nVersion (Build  )"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(VersionLine(in.first, in.second), out);
}

TEST(AboutBox, LineMarks) {
  EXPECT_EQ(ConvertLineMarks("one\\ntwo\\n"), "one\r\ntwo\r\n");
  // Only a backslash directly before an n makes a break. The \t stays as two characters, a doubled
  // backslash is no escape (its first half stays, its second joins the n), and a backslash at the
  // end stays.
  EXPECT_EQ(ConvertLineMarks("a\\tb\\\\nc\\"), "a\\tb\\\r\nc\\");
}

TEST(AboutBox, Placement) {
  const RECT main{100, 50, 500, 350};
  struct Case {
    TScreenPosition position;
    LONG x, y;
  };
  // Centring the 300 by 200 box gives (1000 - 300) / 2 = 350 and (780 - 200) / 2 = 290, also for
  // the default position. Over the 400 by 300 main window it gives 100 + 50 and 50 + 50. The
  // corner positions leave 2 pixels at the right and bottom, 1000 - 300 - 2 = 698 and 780 - 200 -
  // 2 = 578, but none at the top.
  for (const Case k : {Case{TScreenPosition::spDefault, 350, 290},
                       Case{TScreenPosition::spScreenCenter, 350, 290},
                       Case{TScreenPosition::spFormCenter, 150, 100},
                       Case{TScreenPosition::spTopRight, 698, 0},
                       Case{TScreenPosition::spBottomRight, 698, 578}}) {
    const POINT p = PlaceBox(k.position, 300, 200, 1000, 780, main);
    EXPECT_EQ(p.x, k.x);
    EXPECT_EQ(p.y, k.y);
  }
}

TEST(BevelLabel, DownSetterAndRepaints) {
  TBevelLabel label;
  EXPECT_EQ(label.BevelInner(), TBevelCut::bvLowered);
  EXPECT_EQ(label.BevelOuter(), TBevelCut::bvNone);
  EXPECT_FALSE(label.AutoSize);
  // Moves the outer bevel off its initial value, so that a SetDown call which rewrote the bevels
  // without a change of state would show.
  label.SetBevelOuter(TBevelCut::bvLowered);
  label.SetDown(false);  // unchanged: nothing happens
  EXPECT_EQ(label.BevelOuter(), TBevelCut::bvLowered);
  label.SetDown(true);
  EXPECT_EQ(label.BevelInner(), TBevelCut::bvLowered);
  EXPECT_EQ(label.BevelOuter(), TBevelCut::bvNone);
  label.SetDown(false);
  EXPECT_EQ(label.BevelInner(), TBevelCut::bvRaised);
  const int before = label.RepaintRequests;
  label.SetTextBorder(0);  // same value: no repaint
  label.SetLineBorder(0);
  EXPECT_EQ(label.RepaintRequests, before);
  label.SetBevelWidth(1);  // these repaint every time
  label.SetTextBorder(4);
  EXPECT_EQ(label.RepaintRequests, before + 2);
}

TEST(BevelLabel, AboutBoxSettingsFrameAndInset) {
  TBevelLabel label;
  label.SetBevelInner(TBevelCut::bvNone);
  label.SetBevelOuter(TBevelCut::bvLowered);
  label.SetTextBorder(4);
  // Each side loses the one-pixel outer bevel and the text border of 4, so left is 5 and right is
  // 272 - 5 = 267. An inner bevel of none takes nothing.
  const RECT text = label.TextArea(RECT{0, 0, 272, 60});
  EXPECT_EQ(text.left, 5);
  EXPECT_EQ(text.top, 5);
  EXPECT_EQ(text.right, 267);
  // Painted: shadow on the top-left ring, highlight on the bottom-right.
  TBevelLabel::RegisterClass();
  label.Handle = CreateWindowW(TBevelLabel::kClassName, L"", WS_POPUP, 0, 0, 40, 20, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen's DC, because a new memory DC holds a monochrome bitmap and one
  // compatible with it would lose the colours read below.
  HBITMAP bmp = CreateCompatibleBitmap(screen, 40, 20);
  SelectObject(dc, bmp);
  label.Paint(dc);
  EXPECT_EQ(GetPixel(dc, 0, 0), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(GetPixel(dc, 39, 19), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(GetPixel(dc, 20, 10), GetSysColor(COLOR_BTNFACE));
  // The DC goes first: a bitmap still selected into a DC cannot be deleted.
  DeleteDC(dc);
  DeleteObject(bmp);
  ReleaseDC(nullptr, screen);
  DestroyWindow(label.Handle);
  label.Handle = nullptr;
}

TEST(AboutBox, OpenedFromTheMenuShowsTheVersionResource) {
  ui::Application().Initialize();
  ui::Application().Title = texts::kTitle;
  const std::string dir = TempFolder("about");
  ui::Application().ExeName = dir + "\\Tavrin.exe";
  TMainForm form;
  form.Create();
  std::string caption, description, version, copyright, comments, label1;
  form.AboutDialog1.OnShow = [&](TAboutForm& box) {
    caption = WindowText(box.Handle());
    description = box.Control("ProductName")->Text();
    version = box.Control("Version")->Text();
    copyright = box.Control("Copyright")->Text();
    label1 = box.Control("Label1")->Text();
    comments = box.Comments->Text();
    // Posted, not sent, so the close is handled only after this callback has returned.
    PostMessageW(box.Handle(), WM_CLOSE, 0, 0);
  };
  form.AboutClick(&form);
  EXPECT_EQ(caption, "KettrinLite. の情報");
  EXPECT_EQ(description, "テキスト暗号化ツール");
  EXPECT_EQ(version, "KettrinLite.\nVersion. 1.0.0 (Build 9)");
  EXPECT_EQ(copyright, "Copyright (C) 2026 Tavrin developers");
  EXPECT_EQ(form.AboutDialog1.OriginalFilename, "Tavrin.exe");
  EXPECT_EQ(form.AboutDialog1.ProductVersion, "1.0");
  EXPECT_EQ(label1, "All Rights Reserved.");
  EXPECT_EQ(comments, "クリップボードのテキストを簡単に暗号化するユーティリティです。");
  EXPECT_EQ(form.AboutDialog1.Position, TScreenPosition::spScreenCenter);
  form.ExitBtnClick(&form);
  RemoveTree(dir);
}

TEST(AboutBox, InEnglishReadsTheEnglishVersionStrings) {
  ui::Application().Initialize();
  ui::Application().Title = texts::kTitle;
  ui::Application().SystemLanguage = [] { return std::string("en"); };
  const std::string dir = TempFolder("about-en");
  ui::Application().ExeName = dir + "\\Tavrin.exe";
  TMainForm form;
  form.Create();
  std::string caption, description, comments;
  form.AboutDialog1.OnShow = [&](TAboutForm& box) {
    caption = WindowText(box.Handle());
    description = box.Control("ProductName")->Text();
    comments = box.Comments->Text();
    PostMessageW(box.Handle(), WM_CLOSE, 0, 0);
  };
  form.AboutClick(&form);
  EXPECT_EQ(caption, "About KettrinLite.");
  EXPECT_EQ(description, "Text encryption tool");
  EXPECT_EQ(comments, "A utility that encrypts the text on the clipboard in a moment.");
  form.ExitBtnClick(&form);
  // Later tests share this setting, and the Japanese texts are expected above without choosing a
  // language.
  ui::Application().SystemLanguage = [] { return std::string("ja"); };
  RemoveTree(dir);
}

TEST(AboutBox, WithoutVersionResourceTheStringsStayEmpty) {
  TAboutDialog dialog;
  dialog.Comments = "kept\\nas set";
  char system[MAX_PATH];
  GetSystemDirectoryA(system, MAX_PATH);
  dialog.ReadVersionInfo(std::string(system) + "\\no-such-file.exe");
  EXPECT_EQ(dialog.ProductName, "");
  // The line marks are converted even when the file gives no version strings.
  EXPECT_EQ(dialog.Comments, "kept\r\nas set");
}

}  // namespace
}  // namespace tavrin
