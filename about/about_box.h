// The about box: texts from the executable's version resource shown in a
// modal box built from the TABOUTFORM form resource.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "about/bev_label.h"
#include "ui/form.h"

namespace tavrin {

enum class TScreenPosition : uint8_t {
  spDefault = 0,
  spFormCenter = 1,
  spScreenCenter = 2,
  spTopLeft = 3,
  spTopRight = 4,
  spBottomLeft = 5,
  spBottomRight = 6
};

// The two-line version text: product name, then "Version. " and the file
// version, with the last "." of it all made " (Build ".
std::string VersionLine(const std::string& productName, const std::string& fileVersion);
// Each backslash directly followed by "n" becomes CR LF.
std::string ConvertLineMarks(const std::string& text);
// Where a box of outer size w x h goes: screen sw x sh, main form m.
POINT PlaceBox(TScreenPosition position, int w, int h, int sw, int sh, const RECT& m);

class TAboutForm : public ui::TForm {
 public:
  TAboutForm();
  TBevelLabel* Comments = nullptr;

 protected:
  std::unique_ptr<ui::TControl> MakeCustomControl(const ui::TComponentDesc& d, const wchar_t*& cls,
                                                  DWORD& style) override;
};

class TAboutDialog : public ui::TObject {
 public:
  TAboutDialog();  // the version strings empty, Caption the application title

  // fileName in UTF-8.
  void ReadVersionInfo(const std::string& fileName);
  void Execute();

  std::string Caption;
  TScreenPosition Position = TScreenPosition::spDefault;
  std::string CompanyName;
  std::string FileDescription;
  std::string FileVersion;
  std::string InternalName;
  std::string Copyright;
  std::string TradeMarks;
  std::string OriginalFilename;
  std::string ProductName;
  std::string ProductVersion;
  std::string Comments;

  // Runs on the box just before it is shown modally (tests read it there).
  std::function<void(TAboutForm&)> OnShow;

 private:
  std::string* VersionStrings(int i);
};

}  // namespace tavrin
