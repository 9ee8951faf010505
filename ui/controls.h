// Controls and menus of our forms: thin objects over Win32 windows and
// menus, each named as the form's design names it.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "system/handles_win32.h"
#include "store/strings.h"
#include "ui/form_description.h"

namespace tavrin::ui {

// A window's text in UTF-8.
std::string WindowText(HWND window);

class TObject {
 public:
  virtual ~TObject() = default;
  std::string Name;
  int Tag = 0;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// A part of a form without a window (a dialog, a menu's owner): its design
// settings only.
class TComponent : public TObject {
 public:
  TComponentDesc Desc;
};

class TForm;

class TControl : public TObject {
 public:
  TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  HWND Handle = nullptr;
  TControl* Parent = nullptr;
  TComponentDesc Desc;
  TNotifyEvent OnClick;
  TNotifyEvent OnChange;

  bool Enabled() const { return IsWindowEnabled(Handle) != 0; }
  void SetEnabled(bool on) { EnableWindow(Handle, on); }
  bool Visible() const { return IsWindowVisible(Handle) != 0; }
  std::string Text() const;
  void SetText(const std::string& text);
  void SetFocus() { ::SetFocus(Handle); }
  // A WM_COMMAND notification code from this control.
  virtual void Command(int code);
  // Called once the window exists, before anything is sent to it.
  virtual void Attached() {}
};

class TButton : public TControl {};

// A button with a picture left of its caption (or alone); the picture's
// right half is its grey form, shown while the button is disabled.
class TBitBtn : public TButton {
 public:
  HBITMAP Glyph() const { return FGlyph.Get(); }
  // The picture's resource name; pictures drawn at 24 and 32 pixels are
  // named with that size after it.
  std::string GlyphName;
  // Loads the picture drawn nearest above size pixels, shown at size; the
  // gap to the caption is spacing.
  void LoadGlyph(int size, int spacing);
  void Draw(const DRAWITEMSTRUCT& item) const;

 private:
  win32::TGdiObject<HBITMAP> FGlyph;
  int FGlyphSize = 16;
  int FSpacing = 4;
};

// A check box: its caption's "&" letter toggles it from the keyboard.
class TCheckBox : public TButton {
 public:
  bool Checked() const { return SendMessageW(Handle, BM_GETCHECK, 0, 0) == BST_CHECKED; }
  void SetChecked(bool on) { SendMessageW(Handle, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }
};

class TEdit : public TControl {
 public:
  void Command(int code) override;
};

// The items of a list or combo box as a string list.
class TListItems : public TStrings {
 public:
  TListItems(HWND& handle, bool combo) : handle_(handle), combo_(combo) {}
  void BeginUpdate() override;
  void EndUpdate() override;
  void Clear() override;
  void Add(const std::string& s) override;
  int Count() const;
  std::string Get(int index) const;
  int IndexOf(const std::string& s) const;

 private:
  HWND& handle_;
  bool combo_;
};

class TComboBox : public TControl {
 public:
  TComboBox() : Items(Handle, true) {}
  TListItems Items;
  int ItemIndex() const;
  void SetItemIndex(int index);
  // The selected item's text, or empty.
  std::string SelectedText() const;
  void Command(int code) override;
};

class TListBox : public TControl {
 public:
  TListBox() : Items(Handle, false) {}
  TListItems Items;
  int ItemIndex() const;
  void SetItemIndex(int index);
  void Command(int code) override;
};

// The shortcut value of a hot-key control: virtual key in the low byte,
// 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt.
class THotKey : public TControl {
 public:
  uint16_t HotKey() const;
  void SetHotKey(uint16_t shortcut);
  // Given the focus by the program: entered on purpose.
  void SetFocus() {
    Entered = true;
    TControl::SetFocus();
  }
  // Entered on purpose (clicked, reached by Tab, or given the focus by the
  // program), not merely holding the focus as a window opens: only then
  // does Alt+letter set a combination here rather than press a button.
  bool Entered = false;
};

class TRadioGroup : public TControl {
 public:
  std::vector<HWND> Buttons;
  int ItemIndex() const;
  void SetItemIndex(int index);
};

class TPageControl : public TControl {
 public:
  std::vector<TControl*> Pages;
  int ActivePageIndex() const;
  // Shows the page; does not run OnChange.
  void SetActivePageIndex(int index);
};

class TMenuItem : public TObject {
 public:
  TMenuItem();
  ~TMenuItem() override;
  TMenuItem(const TMenuItem&) = delete;
  TMenuItem& operator=(const TMenuItem&) = delete;
  // What the open menu names the item by: the item is found by it after
  // the menu closes, so a pick of an item freed meanwhile finds nothing.
  // No two live items share one; an id freed comes back only after every
  // other has had its turn. Read only: TakeId changes it.
  UINT Id;
  // An item made again for the same thing takes the old one's id, unless a
  // live item holds it now (then it keeps its own).
  void TakeId(UINT id);
  std::string Caption;
  bool Checked = false;
  bool RadioItem = false;
  int GroupIndex = 0;
  bool Enabled = true;
  bool Submenu = false;  // opens a submenu, even an empty one
  bool Separator = false;  // a line, not an item
  bool Visible = true;     // false: left out of the menu
  TNotifyEvent OnClick;
  TMenuItem* Parent = nullptr;

  // Checking a radio item clears the others of its group.
  void SetChecked(bool on);
  void Add(std::unique_ptr<TMenuItem> item);
  void Clear() { Items.clear(); }
  int Count() const { return static_cast<int>(Items.size()); }
  TMenuItem* operator[](int i) const { return Items[static_cast<size_t>(i)].get(); }
  // This item or one below it with that id, or nullptr.
  TMenuItem* FindId(UINT id);
  std::vector<std::unique_ptr<TMenuItem>> Items;
};

// A text shown as a menu item's caption exactly: "&" marks no key.
std::string LiteralCaption(const std::string& text);

class TPopupMenu : public TObject {
 public:
  TMenuItem Items;
  // Shows the menu at screen coordinates and runs the chosen item's
  // OnClick, found once the menu has closed among the items there are then.
  void Popup(HWND owner, int x, int y);
  // Runs the open menu and gives the id picked, 0 for none: the system's
  // menu loop, which dispatches other messages meanwhile (tests stand in).
  std::function<UINT(HMENU menu, HWND owner, int x, int y)> Track;
};

}  // namespace tavrin::ui
