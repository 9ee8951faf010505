/*
 * Shows a modal about box filled from the version resource of the running executable. Execute
 * drives it: ReadVersionInfo fills the text members that are still empty, the form is created, its
 * labels are filled and sized, and only then is the window measured, placed by PlaceBox and run.
 * Texts the caller set beforehand win over the resource. The form hands out its bevelled label
 * through the Comments pointer, set while its controls are made, so Create comes before any use of
 * that pointer.
 */
#include "about_box.h"

#include <cwchar>
#include <vector>

#include "system/handles_win32.h"
#include "text/text_payload.h"
#include "system/utf16.h"
#include "ui/application.h"
#include "ui/texts.h"

namespace tavrin {

namespace {
// Same order as the fields in VersionStrings: ReadVersionInfo uses one index for both, so an entry
// moved here must be moved there too.
const wchar_t* const kVersionNames[10] = {
    L"CompanyName",      L"FileDescription", L"FileVersion",  L"InternalName",   L"LegalCopyright",
    L"LegalTradeMarks", L"OriginalFilename", L"ProductName", L"ProductVersion", L"Comments"};
}

std::string VersionLine(const std::string& productName, const std::string& fileVersion) {
  std::string text = productName + "\n" + "Version. " + fileVersion + ")";
  const size_t dot = text.find_last_of('.');  // "Version. " always has one
  text[dot] = ' ';
  text.insert(dot, " (Build");
  return text;
}

// Works byte by byte, which suits UTF-8: no multi-byte character contains a backslash byte. A
// backslash before any other character, or at the very end, is kept.
std::string ConvertLineMarks(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The corner cases keep 2 pixels free at the right and bottom edges. On a 1920 x 1080 screen a 400
// x 300 box goes to (1518, 778) for spBottomRight and to (760, 390) when centred.
POINT PlaceBox(TScreenPosition position, int w, int h, int sw, int sh, const RECT& m) {
  switch (position) {
    case TScreenPosition::spFormCenter:
      return {m.left + (m.right - m.left - w) / 2, m.top + (m.bottom - m.top - h) / 2};
    case TScreenPosition::spTopLeft:
      return {0, 0};
    case TScreenPosition::spTopRight:
      return {sw - w - 2, 0};
    case TScreenPosition::spBottomLeft:
      return {0, sh - h - 2};
    case TScreenPosition::spBottomRight:
      return {sw - w - 2, sh - h - 2};
    case TScreenPosition::spDefault:
    case TScreenPosition::spScreenCenter:
    default:
      return {(sw - w) / 2, (sh - h) / 2};
  }
}

TAboutForm::TAboutForm() : TForm("TABOUTFORM") {
  RegisterEvent("OKButtonClick", [this](ui::TObject*) { ModalResult = IDOK; });
}

std::unique_ptr<ui::TControl> TAboutForm::MakeCustomControl(const ui::TComponentDesc& d,
                                                            const wchar_t*& cls, DWORD& style) {
  // A null result means that the kind is not one made here.
  if (d.Kind != "bevellabel") return nullptr;
  TBevelLabel::RegisterClass();
  cls = TBevelLabel::kClassName;
  (void)style;
  auto label = std::make_unique<TBevelLabel>();
  label->SetBevelInner(static_cast<TBevelCut>(d.Int("bevelinner", 1)));
  label->SetBevelOuter(static_cast<TBevelCut>(d.Int("bevelouter", 0)));
  // After the two bevels on purpose: a nonzero "down" replaces both of them, while 0 equals the
  // label's initial state and leaves them as just set.
  label->SetDown(d.Int("down", 0) != 0);
  label->SetTextBorder(d.Int("textborder", 0));
  label->SetLineBorder(d.Int("lineborder", 0));
  label->WordWrap = d.Int("wordwrap", 0) != 0;
  // A borrowed pointer: ownership goes out with the returned unique_ptr.
  Comments = label.get();
  return label;
}

TAboutDialog::TAboutDialog() : Caption(ui::Application().Title) {}

// i must be 0 to 9; it is not checked.
std::string* TAboutDialog::VersionStrings(int i) {
  std::string* fields[10] = {&CompanyName, &FileDescription, &FileVersion,      &InternalName,
                             &Copyright,   &TradeMarks,      &OriginalFilename, &ProductName,
                             &ProductVersion, &Comments};
  return fields[i];
}

void TAboutDialog::ReadVersionInfo(const std::string& fileName) {
  DWORD ignored = 0;
  std::wstring file;
  try {
    file = WideOfUtf8(fileName);
  } catch (const ETextEncoding&) {
    return;  // no file has such a name
  }
  // Size 0 means no version resource: the fields stay as they are, but Comments still gets its
  // line marks converted below.
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size > 0) {
    std::vector<char> info(size);
    void* value = nullptr;
    UINT length = 0;
    if (GetFileVersionInfoW(file.c_str(), 0, size, info.data()) &&
        VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length) &&
        length > 0) {
      // The block of the program's language, else the first.
      const auto* pairs = static_cast<const WORD*>(value);
      // The Translation value is a run of WORD pairs, language then code page, and length counts
      // its bytes. The pair 0x0409, 0x04B0 leads to the block "\StringFileInfo\040904B0\".
      const WORD wanted = ui::Application().Language == "en" ? 0x0409 : 0x0411;
      const WORD* pair = pairs;
      for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2)
        if (pairs[i] == wanted) {
          pair = pairs + i;
          break;
        }
      wchar_t block[40];
      std::swprintf(block, 40, L"\\StringFileInfo\\%04X%04X\\", pair[0], pair[1]);
      for (int i = 0; i < 10; ++i) {
        std::string* field = VersionStrings(i);
        // A text that is already there is kept.
        if (!field->empty()) continue;
        const std::wstring path = std::wstring(block) + kVersionNames[i];
        // Unicode in the resource itself, whatever the system's code page.
        if (VerQueryValueW(info.data(), path.c_str(), &value, &length) && value) {
          const auto* text = static_cast<const wchar_t*>(value);
          *field = Utf8OfWide(text, wcsnlen(text, length));
        }
      }
    }
  }
  Comments = ConvertLineMarks(Comments);
}

void TAboutDialog::Execute() {
  // This program's own file, wherever it is and however its folder is named.
  ReadVersionInfo(ui::ExecutablePath());
  TAboutForm box;  // freed on every way out
  box.Create();
  box.Control("ProductName")->SetText(FileDescription);
  box.Control("Version")->SetText(VersionLine(ProductName, FileVersion));
  box.Control("Copyright")->SetText(Copyright);
  box.Comments->SetText(Comments);
  // Sizing needs the texts, and the window is measured only after it.
  box.AutoSizeLabels();
  SetWindowTextW(box.Handle(),
                 WideOfUtf8(texts::Texts().AboutBefore + Caption + texts::Texts().AboutAfter).c_str());

  RECT outer, main{0, 0, 0, 0};
  GetWindowRect(box.Handle(), &outer);
  if (ui::Application().MainForm && ui::Application().MainForm->Handle())
    GetWindowRect(ui::Application().MainForm->Handle(), &main);
  const POINT at = PlaceBox(Position, outer.right - outer.left, outer.bottom - outer.top,
                            GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), main);
  SetWindowPos(box.Handle(), HWND_TOP, at.x, at.y, 0, 0, SWP_NOSIZE);
  // The icon drawn for the box's DPI, not stretched.
  const int size = box.Scaled(32);
  // Lives until ShowModal has returned, so the box can draw it the whole time.
  const win32::TIcon icon(
      static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, size, size, 0)));
  SendMessageW(box.Control("ProgramIcon")->Handle, STM_SETICON, reinterpret_cast<WPARAM>(icon.Get()), 0);
  if (OnShow) OnShow(box);
  box.ShowModal();
}

}  // namespace tavrin
