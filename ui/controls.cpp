/*
 * Gives Win32 controls and menus an object interface in UTF-8. Text, selection and check state of
 * a control are not cached: each call asks the window or sets it by message. Notifications come in
 * through Command, which runs OnClick or OnChange. Menu items keep their state in objects instead:
 * each holds an id from a shared table, a Win32 menu is built from them at each Popup, and the id
 * picked is looked up again once that menu is gone.
 */
#include "controls.h"

#include <commctrl.h>

#include <stdexcept>
#include <vector>

#include "system/utf16.h"

namespace tavrin::ui {

std::string WindowText(HWND window) {
  // The length reported may exceed the real one, so the string is cut to what was copied. The
  // extra place is for the terminating zero.
  const int n = GetWindowTextLengthW(window);
  std::wstring s(static_cast<size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(window, s.data(), n + 1);
  s.resize(static_cast<size_t>(got > 0 ? got : 0));
  return Utf8OfWide(s);
}

std::string TControl::Text() const { return WindowText(Handle); }

void TControl::SetText(const std::string& text) { SetWindowTextW(Handle, WideOfUtf8(text).c_str()); }

void TControl::Command(int code) {
  if (code == BN_CLICKED && OnClick) OnClick(this);
}

// A size of 16 or less takes the bare name, 17 to 24 the name with "24", above that "32". At 120
// DPI a 16-pixel picture is asked for at 20: the "24" one is loaded and Draw shrinks it to 20.
void TBitBtn::LoadGlyph(int size, int spacing) {
  FSpacing = spacing;
  if (GlyphName.empty()) return;
  const std::string name = GlyphName + (size > 24 ? "32" : size > 16 ? "24" : "");
  auto glyph = static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), WideOfUtf8(name).c_str(), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
  // A missing resource leaves the earlier picture and its size in use.
  if (!glyph) return;
  FGlyph.Reset(glyph);
  FGlyphSize = size;
}

// Centres picture, gap and caption as one block. On a button 100 wide with picture 16, gap 4 and
// caption 40, x starts at 20 and the caption at 40.
void TBitBtn::Draw(const DRAWITEMSTRUCT& item) const {
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  const bool pressed = item.itemState & ODS_SELECTED;
  const bool disabled = item.itemState & ODS_DISABLED;
  DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
  const std::wstring caption = WideOfUtf8(Text());
  SIZE text{0, 0};
  if (!caption.empty()) {
    RECT measure{0, 0, 0, 0};
    DrawTextW(dc, caption.c_str(), -1, &measure, DT_CALCRECT | DT_SINGLELINE);
    text = {measure.right, measure.bottom};
  }
  BITMAP bm{};
  const HBITMAP glyph = Glyph();
  if (glyph) GetObject(glyph, sizeof bm, &bm);
  // Drawn at the size asked for, from the picture nearest above it.
  const int sourceW = bm.bmWidth / 2, sourceH = bm.bmHeight;
  const int glyphW = glyph ? FGlyphSize : 0, glyphH = glyph ? FGlyphSize : 0;
  const int spacing = glyph && text.cx ? FSpacing : 0;
  const int shift = pressed ? 1 : 0;
  int x = (r.left + r.right - (glyphW + spacing + text.cx)) / 2 + shift;
  const int cy = (r.top + r.bottom) / 2 + shift;
  if (glyph) {
    const win32::TMemoryDC mem(dc);
    const win32::TSelection picture(mem.Get(), glyph);
    // Fuchsia is the transparent colour of the pictures.
    TransparentBlt(dc, x, cy - glyphH / 2, glyphW, glyphH, mem.Get(), disabled ? sourceW : 0, 0, sourceW,
                   sourceH, RGB(255, 0, 255));
    x += glyphW + spacing;
  }
  if (text.cx) {
    // The 1 makes up for halving an odd height: 15 gives 7 above and 7 below the middle, one row
    // short.
    RECT t{x, cy - text.cy / 2, x + text.cx, cy + text.cy / 2 + 1};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    DrawTextW(dc, caption.c_str(), -1, &t, DT_SINGLELINE);
  }
  if (item.itemState & ODS_FOCUS) {
    RECT f = r;
    InflateRect(&f, -4, -4);
    DrawFocusRect(dc, &f);
  }
}

void TEdit::Command(int code) {
  if (code == EN_CHANGE && OnChange) OnChange(this);
}

// Not counted: in nested pairs the first EndUpdate already turns drawing on again.
void TListItems::BeginUpdate() { SendMessageW(handle_, WM_SETREDRAW, FALSE, 0); }

void TListItems::EndUpdate() {
  SendMessageW(handle_, WM_SETREDRAW, TRUE, 0);
  // Nothing was painted while drawing was off, so the whole list is painted now.
  InvalidateRect(handle_, nullptr, TRUE);
}

void TListItems::Clear() { SendMessageW(handle_, combo_ ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0); }

void TListItems::Add(const std::string& s) {
  const std::wstring item = WideOfUtf8(s);
  SendMessageW(handle_, combo_ ? CB_ADDSTRING : LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

int TListItems::Count() const {
  return static_cast<int>(SendMessageW(handle_, combo_ ? CB_GETCOUNT : LB_GETCOUNT, 0, 0));
}

std::string TListItems::Get(int index) const {
  const LRESULT n =
      SendMessageW(handle_, combo_ ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  // An index out of range answers with -1.
  if (n < 0) return "";
  std::wstring s(static_cast<size_t>(n) + 1, L'\0');
  SendMessageW(handle_, combo_ ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<size_t>(n));
  return Utf8OfWide(s);
}

// Compares exactly, case included, unlike the list's own search messages; the first match wins, -1
// means none.
int TListItems::IndexOf(const std::string& s) const {
  for (int i = 0; i < Count(); ++i)
    if (Get(i) == s) return i;
  return -1;
}

int TComboBox::ItemIndex() const {
  return static_cast<int>(SendMessageW(Handle, CB_GETCURSEL, 0, 0));
}

// An index of -1 clears the selection. The message sends no CBN_SELCHANGE, so OnChange does not
// run.
void TComboBox::SetItemIndex(int index) {
  SendMessageW(Handle, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::string TComboBox::SelectedText() const {
  const int i = ItemIndex();
  return i < 0 ? std::string() : Items.Get(i);
}

void TComboBox::Command(int code) {
  if (code == CBN_SELCHANGE && OnChange) OnChange(this);
}

int TListBox::ItemIndex() const { return static_cast<int>(SendMessageW(Handle, LB_GETCURSEL, 0, 0)); }

void TListBox::SetItemIndex(int index) {
  SendMessageW(Handle, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// A list box reports a new selection through OnClick, not OnChange.
void TListBox::Command(int code) {
  if (code == LBN_SELCHANGE && OnClick) OnClick(this);
}

// The control answers with the key in the low byte and its own modifier bits (Shift 1, Ctrl 2, Alt
// 4) in the next. Ctrl+Shift+K comes as 0x034B and leaves as 0x604B; the extended-key bit is
// dropped.
uint16_t THotKey::HotKey() const {
  const auto v = static_cast<uint32_t>(SendMessageW(Handle, HKM_GETHOTKEY, 0, 0));
  const uint32_t mods = (v >> 8) & 0xFF;
  return static_cast<uint16_t>((v & 0xFF) | (mods & HOTKEYF_SHIFT ? 0x2000 : 0) |
                               (mods & HOTKEYF_CONTROL ? 0x4000 : 0) |
                               (mods & HOTKEYF_ALT ? 0x8000 : 0));
}

void THotKey::SetHotKey(uint16_t shortcut) {
  const uint32_t mods = (shortcut & 0x2000 ? HOTKEYF_SHIFT : 0) |
                        (shortcut & 0x4000 ? HOTKEYF_CONTROL : 0) |
                        (shortcut & 0x8000 ? HOTKEYF_ALT : 0);
  SendMessageW(Handle, HKM_SETHOTKEY, MAKEWORD(shortcut & 0xFF, mods), 0);
}

int TRadioGroup::ItemIndex() const {
  for (size_t i = 0; i < Buttons.size(); ++i)
    if (SendMessageW(Buttons[i], BM_GETCHECK, 0, 0) == BST_CHECKED) return static_cast<int>(i);
  return -1;
}

// An index that matches no button, such as -1, leaves the whole group unchecked.
void TRadioGroup::SetItemIndex(int index) {
  for (size_t i = 0; i < Buttons.size(); ++i)
    SendMessageW(Buttons[i], BM_SETCHECK,
                 static_cast<int>(i) == index ? BST_CHECKED : BST_UNCHECKED, 0);
}

int TPageControl::ActivePageIndex() const {
  return static_cast<int>(SendMessageW(Handle, TCM_GETCURSEL, 0, 0));
}

// One index serves both the tab and Pages, so the two must stay in the same order.
void TPageControl::SetActivePageIndex(int index) {
  SendMessageW(Handle, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  for (size_t i = 0; i < Pages.size(); ++i)
    ShowWindow(Pages[i]->Handle, static_cast<int>(i) == index ? SW_SHOW : SW_HIDE);
}

// Sets flags only; they show when the menu is next built. Radio siblings are those with the same
// parent and GroupIndex, so an item not yet added clears no other.
void TMenuItem::SetChecked(bool on) {
  Checked = on;
  if (!on || !RadioItem || !Parent) return;
  for (auto& sibling : Parent->Items)
    if (sibling.get() != this && sibling->RadioItem && sibling->GroupIndex == GroupIndex)
      sibling->Checked = false;
}

// Items holds pointers, so an item's address stays good while the vector grows.
void TMenuItem::Add(std::unique_ptr<TMenuItem> item) {
  item->Parent = this;
  Items.push_back(std::move(item));
}

namespace {

// Ids of menu items: never 0 (no pick), within a menu command's 16 bits,
// never one a live item holds. They go round in turn, so that an id freed
// (an item a menu still open may name) comes back as late as can be.
constexpr UINT kMenuIds = 0xFFFF;

// Created at first use, so menu items built during static initialisation find it ready.
std::vector<bool>& MenuIdsInUse() {
  static std::vector<bool> inUse(kMenuIds + 1, false);
  return inUse;
}

// Goes on from the last id given, past 0xFFFF back to 1, and skips those in use.
UINT NextMenuId() {
  static UINT last = 0;
  std::vector<bool>& inUse = MenuIdsInUse();
  for (UINT tries = 0; tries < kMenuIds; ++tries) {
    last = last >= kMenuIds ? 1 : last + 1;
    if (!inUse[last]) {
      inUse[last] = true;
      return last;
    }
  }
  throw std::length_error("every menu id is in use");
}

// Builds the Win32 menu for items, each named by its id.
HMENU BuildMenu(const TMenuItem& parent) {
  HMENU menu = CreatePopupMenu();
  for (const auto& item : parent.Items) {
    if (!item->Visible) continue;
    MENUITEMINFOW mi{};
    std::wstring caption;
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
    if (item->Separator) {
      // A separator needs its type alone: no id, state or text.
      mi.fMask = MIIM_FTYPE;
      mi.fType = MFT_SEPARATOR;
    } else {
      mi.fType = item->RadioItem ? MFT_RADIOCHECK : 0;
      mi.fState = (item->Checked ? MFS_CHECKED : 0) | (item->Enabled ? 0 : MFS_GRAYED);
      mi.wID = item->Id;
      // The menu info points into caption, which therefore lives outside this branch until the
      // insertion is done.
      caption = WideOfUtf8(item->Caption);
      mi.dwTypeData = caption.data();
      if (item->Submenu || !item->Items.empty()) {
        mi.fMask |= MIIM_SUBMENU;
        // An attached submenu belongs to its parent, and destroying the top menu destroys it too.
        mi.hSubMenu = BuildMenu(*item);
      }
    }
    InsertMenuItemW(menu, GetMenuItemCount(menu), TRUE, &mi);
  }
  return menu;
}

}  // namespace

TMenuItem::TMenuItem() : Id(NextMenuId()) {}

TMenuItem::~TMenuItem() { MenuIdsInUse()[Id] = false; }

// The old item must be gone before its id can be taken; while it lives, the id counts as in use
// and the call does nothing.
void TMenuItem::TakeId(UINT id) {
  std::vector<bool>& inUse = MenuIdsInUse();
  if (id == 0 || id > kMenuIds || id == Id || inUse[id]) return;
  inUse[Id] = false;
  inUse[id] = true;
  Id = id;
}

std::string LiteralCaption(const std::string& text) {
  std::string caption;
  for (const char c : text) {
    // Doubled, it is drawn as one: "A&B" becomes "A&&B" and shows as "A&B".
    if (c == '&') caption += '&';
    caption += c;
  }
  return caption;
}

TMenuItem* TMenuItem::FindId(UINT id) {
  if (Id == id) return this;
  for (auto& item : Items)
    if (TMenuItem* found = item->FindId(id)) return found;
  return nullptr;
}

void TPopupMenu::Popup(HWND owner, int x, int y) {
  UINT chosen = 0;
  {
    const win32::TMenu menu(BuildMenu(Items));
    // Foreground first, so that the menu closes when the user clicks elsewhere.
    SetForegroundWindow(owner);
    // The flags make the call return the id and send the owner no WM_COMMAND, so a pick runs its
    // handler once, below.
    chosen = Track ? Track(menu.Get(), owner, x, y)
                   : static_cast<UINT>(TrackPopupMenu(menu.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                                      x, y, 0, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
  }
  // The loop ran other handlers: the items may have been made anew.
  if (chosen == 0) return;
  TMenuItem* item = Items.FindId(chosen);
  // The root is a TMenuItem with an id as well, but no entry of the menu. Enabled is checked
  // again, since it may have changed while the menu was open.
  if (item && item != &Items && item->Enabled && item->OnClick) item->OnClick(item);
}

}  // namespace tavrin::ui
