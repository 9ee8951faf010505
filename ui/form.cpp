/*
 * Builds a form's windows from a text design held as a resource, then runs them. Build takes the
 * design line by line, so a parent must stand before its children and handlers must be registered
 * beforehand. FOwned keeps the controls alive in design order, FById finds them by control id, and
 * FComponents finds them by name. Measures stay in design units and are scaled by FDpi in MakeFont
 * and Layout, which run again when the DPI changes. Queued input goes through PreTranslate, window
 * messages through WindowProc to Message, where Dispatch has the first say.
 */
#include "form.h"

#include <commctrl.h>

#include "system/handles_win32.h"
#include "text/encodings/text_bytes.h"
#include "system/utf16.h"
#include "ui/application.h"
#include "ui/dpi.h"

namespace tavrin::ui {

namespace {

const wchar_t kPageClass[] = L"TavrinPage";
const wchar_t kPanelClass[] = L"TavrinPanel";
const UINT_PTR kForwardId = 1;

// Windows sends a control's notifications to its direct parent, which for a control on a page or
// panel is not the form. They are sent on unchanged, and the form's answer (a brush, or TRUE for a
// drawn button) goes back to the control. The reference data holds the form's window.
LRESULT CALLBACK ForwardProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                             DWORD_PTR form) {
  switch (msg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      return SendMessageW(reinterpret_cast<HWND>(form), msg, wParam, lParam);
    default:
      return DefSubclassProc(hwnd, msg, wParam, lParam);
  }
}

// A panel: the form's colour inside a raised one-pixel bevel.
LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    // BeginPaint marks the window as painted; without it WM_PAINT would keep coming.
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Both classes share one description: the panel's differs in procedure and name only.
void RegisterPageClass() {
  static bool done = false;
  if (done) return;
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kPageClass;
  RegisterClassW(&wc);
  wc.lpfnWndProc = PanelProc;
  wc.lpszClassName = kPanelClass;
  RegisterClassW(&wc);
  done = true;
}

// Only the exact text "1" counts as set.
bool Flag(const TComponentDesc& d, const char* key) { return d.Str(key) == "1"; }

const std::string& Language() { return Application().Language; }

}  // namespace

// A second call for the same container replaces the form window it forwards to, as the subclass id
// is the same.
void ForwardToForm(HWND container, HWND form) {
  SetWindowSubclass(container, ForwardProc, kForwardId, reinterpret_cast<DWORD_PTR>(form));
}

// Each step passes a null on to the next, so any failure ends in the one exception. The length
// comes from the resource's size, as its text need not end in a zero.
std::string LoadResourceText(const char* name) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC res = FindResourceW(module, WideOfUtf8(name).c_str(), MAKEINTRESOURCEW(10));  // RT_RCDATA
  HGLOBAL data = res ? LoadResource(module, res) : nullptr;
  const void* bytes = data ? LockResource(data) : nullptr;
  if (!bytes) throw EFormError(std::string("form resource missing: ") + name);
  return std::string(static_cast<const char*>(bytes), SizeofResource(module, res));
}

TForm::TForm(std::string resourceName) : FResourceName(std::move(resourceName)) {}

// The link to the object is cut before the window goes, so messages sent while it is destroyed get
// default handling and do not reach a half-destroyed form. Members go after this body, so the font
// and pictures outlast the windows that use them.
TForm::~TForm() {
  if (FHandle) {
    SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
    DestroyWindow(FHandle);
  }
}

void TForm::RegisterEvent(const std::string& name, TNotifyEvent handler) {
  FEvents[name] = std::move(handler);
}

// An empty name means no handler; an unknown one throws, so a misspelt name in the design shows
// when the form is built. Controls get a copy: registering a name again later does not change
// those already built.
TNotifyEvent TForm::Event(const std::string& name) const {
  if (name.empty()) return nullptr;
  auto it = FEvents.find(name);
  if (it == FEvents.end()) throw EFormError("form: no handler named " + name);
  return it->second;
}

// Names should be unique within a form: a later component of the same name takes the earlier one's
// place in the lookup.
void TForm::Bind(TObject* target, const TComponentDesc& d) {
  target->Name = d.Name;
  target->Tag = d.Int("tag");
  FComponents[d.Name] = target;
}

// Build resolves handler names at once, so they must all be registered by the time BeforeBuild
// returns. DoCreate runs with every control in place.
void TForm::Create() {
  BeforeBuild();
  Build(ParseFormDescription(LoadResourceText(FResourceName.c_str())));
  DoCreate();
}

void TForm::Build(const std::vector<TComponentDesc>& design) {
  if (design.empty() || design[0].Kind != "form") throw EFormError("form: no form line");
  const TComponentDesc& f = design[0];
  Name = f.Name;

  const std::wstring className = WideOfUtf8(f.Str("class", f.Name));
  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = className.c_str();
  // When another form has registered this class already, the call fails and changes nothing; the
  // window is then made from the class that exists.
  RegisterClassW(&wc);
  RegisterPageClass();

  const DWORD style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN | (Flag(f, "sysmenu") ? WS_SYSMENU : 0);
  const DWORD exStyle =
      WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | (Flag(f, "topmost") ? WS_EX_TOPMOST : 0);
  // Kept as a copy, because MakeFont and Layout read it again at later DPI changes.
  FDesign = f;
  // Created with no size, which Layout sets once the DPI is known. The last argument hands this
  // object to WindowProc, which links the two at WM_NCCREATE.
  FHandle = CreateWindowExW(exStyle, className.c_str(), WideOfUtf8(f.Text("caption", Language())).c_str(), style,
                            CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, Application().Handle(), nullptr,
                            wc.hInstance, this);
  if (!FHandle) throw EFormError("form: window not created: " + f.Name);
  // The window's own DPI: that of the monitor it opens on.
  FDpi = WindowDpi(FHandle);
  // Needed before the first control, since MakeControl sends each the font.
  MakeFont();
  if (f.Has("icon")) {
    FIcon = LoadIconW(GetModuleHandleW(nullptr), WideOfUtf8(f.Str("icon")).c_str());
    SendMessageW(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(FIcon));
  }
  FFocusFirst = f.Str("focus");
  FComponents[f.Name] = this;

  for (size_t i = 1; i < design.size(); ++i) {
    const TComponentDesc& d = design[i];
    if (d.Kind == "popupmenu") {
      auto menu = std::make_unique<TPopupMenu>();
      Bind(menu.get(), d);
      FOwned.push_back(std::move(menu));
    } else if (d.Kind == "menuitem") {
      auto item = std::make_unique<TMenuItem>();
      TMenuItem* raw = item.get();
      Bind(raw, d);
      raw->Caption = d.Text("caption", Language());
      // A caption of "-" alone stands for a separator line.
      raw->Separator = raw->Caption == "-";
      raw->Checked = Flag(d, "checked");
      raw->RadioItem = Flag(d, "radioitem");
      raw->GroupIndex = d.Int("groupindex");
      raw->Submenu = Flag(d, "submenu");
      raw->Visible = d.Str("visible") != "0";
      raw->OnClick = Event(d.Str("onclick"));
      const std::string parent = d.Str("parent");
      // The parent may be a popup menu or another item, which makes a submenu. Either owns the
      // item from then on; FComponents keeps a plain pointer to it.
      if (auto* menu = Find<TPopupMenu>(parent))
        menu->Items.Add(std::move(item));
      else if (auto* owner = Find<TMenuItem>(parent))
        owner->Add(std::move(item));
      else
        throw EFormError("form: no menu named " + parent);
    } else if (d.Kind == "component") {
      auto plain = std::make_unique<TComponent>();
      plain->Desc = d;
      Bind(plain.get(), d);
      FOwned.push_back(std::move(plain));
    } else {
      MakeControl(d);
    }
  }
  // Must follow the loop: the number of tabs decides how much room a page control leaves for its
  // pages.
  Layout();
  // Buttons that lie over the pages stay above them; raised last first, so
  // that they keep their order in the focus cycle.
  for (auto it = FById.rbegin(); it != FById.rend(); ++it)
    if (Flag(it->second->Desc, "ontop"))
      SetWindowPos(it->second->Handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Picks window class and styles by kind, creates the window without a size, applies the settings
// peculiar to the kind and connects the handlers last. Any failure throws, which ends the building
// of the form.
TControl* TForm::MakeControl(const TComponentDesc& d) {
  // Without a parent setting the control sits on the form, and its Parent stays null.
  const std::string parentName = d.Str("parent", Name);
  TControl* parent = parentName == Name ? nullptr : Control(parentName);
  if (parentName != Name && !parent) throw EFormError("form: no parent named " + parentName);
  HWND parentHandle = parent ? parent->Handle : FHandle;
  HINSTANCE instance = GetModuleHandleW(nullptr);

  std::unique_ptr<TControl> control;
  const wchar_t* cls = L"STATIC";
  DWORD style = WS_CHILD | WS_VISIBLE;
  DWORD exStyle = 0;
  std::string caption = d.Text("caption", Language());
  const std::string& kind = d.Kind;
  // Asked first, so a form can supply its own control even for a kind handled below. A null answer
  // goes on to the built-in kinds.
  if ((control = MakeCustomControl(d, cls, style))) {
    // a kind of the form's own
  } else if (kind == "label") {
    control = std::make_unique<TControl>();
    style |= (d.Str("align") == "center" ? SS_CENTER : SS_LEFT) |
             (Flag(d, "noprefix") ? SS_NOPREFIX : 0);
  } else if (kind == "groupbox" || kind == "radiogroup") {
    control = kind == "groupbox" ? std::make_unique<TControl>() : std::make_unique<TRadioGroup>();
    cls = L"BUTTON";
    style |= BS_GROUPBOX;
    // This style does two jobs: dialog navigation goes into such a window's children, and further
    // down it picks the windows whose messages are forwarded to the form.
    exStyle |= WS_EX_CONTROLPARENT;
  } else if (kind == "button" || kind == "bitbtn") {
    if (kind == "bitbtn") control = std::make_unique<TBitBtn>();
    else control = std::make_unique<TButton>();
    cls = L"BUTTON";
    style |= (kind == "bitbtn" ? BS_OWNERDRAW : BS_PUSHBUTTON) |
             (Flag(d, "nofocus") ? 0 : WS_TABSTOP) | (Flag(d, "default") ? BS_DEFPUSHBUTTON : 0);
  } else if (kind == "checkbox") {
    control = std::make_unique<TCheckBox>();
    cls = L"BUTTON";
    style |= BS_AUTOCHECKBOX | WS_TABSTOP;
  } else if (kind == "edit") {
    control = std::make_unique<TEdit>();
    cls = L"EDIT";
    style |= WS_TABSTOP | (d.Has("passwordchar") ? ES_PASSWORD : 0) |
             (Flag(d, "multiline") ? ES_MULTILINE | ES_AUTOVSCROLL : ES_AUTOHSCROLL);
    exStyle |= WS_EX_CLIENTEDGE;
  } else if (kind == "combobox") {
    control = std::make_unique<TComboBox>();
    cls = L"COMBOBOX";
    style |= WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
  } else if (kind == "listbox") {
    control = std::make_unique<TListBox>();
    cls = L"LISTBOX";
    style |= WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
    exStyle |= WS_EX_CLIENTEDGE;
  } else if (kind == "hotkey") {
    control = std::make_unique<THotKey>();
    cls = HOTKEY_CLASSW;
    style |= WS_TABSTOP;
    exStyle |= WS_EX_CLIENTEDGE;
  } else if (kind == "pagecontrol") {
    control = std::make_unique<TPageControl>();
    cls = WC_TABCONTROLW;
    style |= WS_CLIPSIBLINGS | TCS_MULTILINE;
    exStyle |= WS_EX_CONTROLPARENT;
  } else if (kind == "panel") {
    control = std::make_unique<TControl>();
    cls = kPanelClass;
    exStyle |= WS_EX_CONTROLPARENT;
  } else if (kind == "page") {
    control = std::make_unique<TControl>();
    cls = kPageClass;
    // Assigned, not added to, so that WS_VISIBLE is dropped: pages start hidden, and only the
    // first is shown below. The caption goes on the tab instead.
    style = WS_CHILD | WS_CLIPSIBLINGS;
    exStyle |= WS_EX_CONTROLPARENT;
    caption.clear();
  } else if (kind == "bevel") {
    control = std::make_unique<TControl>();
    style |= SS_ETCHEDFRAME;
  } else if (kind == "image") {
    control = std::make_unique<TControl>();
    style |= SS_ICON | SS_REALSIZEIMAGE;
  } else {
    throw EFormError("form: unknown kind " + kind);
  }

  TControl* c = control.get();
  c->Desc = d;
  c->Parent = parent;
  Bind(c, d);
  // Ids rise with the design's lines, so walking FById visits the controls in design order.
  // HandleMnemonic relies on this.
  const int id = FNextId++;
  // Placed by Layout, at the window's DPI.
  c->Handle = CreateWindowExW(exStyle, cls, WideOfUtf8(caption).c_str(), style, 0, 0, 0, 0, parentHandle, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              instance, nullptr);
  if (!c->Handle) throw EFormError("form: control not created: " + d.Name);
  c->Attached();
  SendMessageW(c->Handle, WM_SETFONT, reinterpret_cast<WPARAM>(FFont.Get()), FALSE);
  // Containers pass their children's notifications on to the form.
  if (exStyle & WS_EX_CONTROLPARENT) ForwardToForm(c->Handle, FHandle);
  if (kind == "page") {
    auto* pages = dynamic_cast<TPageControl*>(parent);
    if (!pages) throw EFormError("form: page outside a page control: " + d.Name);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    std::wstring tab = WideOfUtf8(d.Text("caption", Language()));
    item.pszText = tab.data();
    // The tab goes in at the page's future place in Pages, which keeps one index good for both.
    SendMessageW(parentHandle, TCM_INSERTITEMW, pages->Pages.size(), reinterpret_cast<LPARAM>(&item));
    pages->Pages.push_back(c);
    if (pages->Pages.size() == 1) ShowWindow(c->Handle, SW_SHOW);
  }
  if (d.Str("enabled") == "0") EnableWindow(c->Handle, FALSE);

  if (auto* bit = dynamic_cast<TBitBtn*>(c)) {
    bit->GlyphName = d.Str("glyph");  // loaded by Layout, for the DPI
  } else if (auto* edit = dynamic_cast<TEdit*>(c)) {
    // Only the first UTF-16 unit of the setting is used.
    if (d.Has("passwordchar"))
      SendMessageW(edit->Handle, EM_SETPASSWORDCHAR, static_cast<WPARAM>(WideOfUtf8(d.Str("passwordchar"))[0]), 0);
    // Limits what the user types or pastes; text set by the program may be longer.
    if (d.Has("maxlength")) SendMessageW(edit->Handle, EM_LIMITTEXT, d.Int("maxlength"), 0);
    // Shown to be selected and copied, never typed into.
    if (Flag(d, "readonly")) SendMessageW(edit->Handle, EM_SETREADONLY, TRUE, 0);
  } else if (auto* hot = dynamic_cast<THotKey*>(c)) {
    // Combinations with no modifier or Shift alone take the replacement.
    SendMessageW(hot->Handle, HKM_SETRULES, HKCOMB_NONE | HKCOMB_S,
                 MAKELPARAM(d.Int("replace"), 0));
    hot->SetHotKey(static_cast<uint16_t>(d.Int("value")));
  } else if (auto* group = dynamic_cast<TRadioGroup*>(c)) {
    std::vector<std::string> items;
    // Items are numbered from 0 and the first gap ends them: with item0, item1 and item3 the group
    // gets two.
    for (int i = 0; d.Has("item" + std::to_string(i)); ++i) items.push_back(d.Text("item" + std::to_string(i), Language()));
    for (size_t i = 0; i < items.size(); ++i) {
      // Only the first button starts a group and is a tab stop, so the buttons exclude each other
      // and the group is one stop for dialog keys. They take ids from the same counter but are
      // kept in Buttons, not in FById.
      HWND b = CreateWindowExW(0, L"BUTTON", WideOfUtf8(items[i]).c_str(),
                               WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | (i == 0 ? WS_TABSTOP | WS_GROUP : 0),
                               0, 0, 0, 0, c->Handle,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(FNextId++)), instance,
                               nullptr);
      SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(FFont.Get()), FALSE);
      group->Buttons.push_back(b);
    }
    group->SetItemIndex(d.Int("itemindex", -1));
  }
  // Handlers and the entry in FById come last, so notifications caused by the setup above find no
  // control and run nothing.
  c->OnClick = Event(d.Str("onclick"));
  c->OnChange = Event(d.Str("onchange"));
  FById[id] = c;
  // The order in FOwned is also the order in which Tab visits the controls.
  FOwned.push_back(std::move(control));
  return c;
}

// Designs are drawn for 96 DPI: at 144 a measure of 16 becomes 24. MulDiv rounds to the nearest.
int TForm::Scaled(int designed) const { return MulDiv(designed, static_cast<int>(FDpi), 96); }

void TForm::MakeFont() {
  // The old font moves into a local that lives to the end of the method, so no control is left
  // holding a deleted font while the new one is handed round.
  const win32::TGdiObject<HFONT> old(FFont.Release());
  // A negative height asks for the height of the characters without the extra leading: 12 in the
  // design gives -18 at 144 DPI.
  FFont.Reset(CreateFontW(-Scaled(FDesign.Int("fontheight", 12)), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                      static_cast<BYTE>(FDesign.Int("charset", SHIFTJIS_CHARSET)), OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                      WideOfUtf8(FDesign.Str("font")).c_str()));
  // The first call, from Build, comes before any control exists.
  if (!old) return;
  // Every control takes the new one before the old one goes.
  for (auto& [id, control] : FById) {
    SendMessageW(control->Handle, WM_SETFONT, reinterpret_cast<WPARAM>(FFont.Get()), FALSE);
    if (auto* group = dynamic_cast<TRadioGroup*>(control))
      for (HWND b : group->Buttons) SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(FFont.Get()), FALSE);
  }
}

// Starts from the design's measures each time, not from the present sizes, so rounding does not
// build up over repeated DPI changes. It also undoes sizes set elsewhere, such as those of
// AutoSizeLabels.
void TForm::Layout() {
  const DWORD style = static_cast<DWORD>(GetWindowLongW(FHandle, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(FHandle, GWL_EXSTYLE));
  const int formWidth = Scaled(FDesign.Int("width")), formHeight = Scaled(FDesign.Int("height"));
  RECT r{0, 0, formWidth, formHeight};
  AdjustForDpi(r, style, exStyle, FDpi);
  SetWindowPos(FHandle, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The frame as it came out (its DPI may still be the old one's): the
  // client area is what the design says.
  RECT client, outer;
  GetClientRect(FHandle, &client);
  GetWindowRect(FHandle, &outer);
  // Adds what is missing to the outer size: with a client width of 396 where 400 is wanted, the
  // window grows by 4.
  if (client.right != formWidth || client.bottom != formHeight)
    SetWindowPos(FHandle, nullptr, 0, 0, outer.right - outer.left + formWidth - client.right,
                 outer.bottom - outer.top + formHeight - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (auto& [id, control] : FById) {
    const TComponentDesc& d = control->Desc;
    if (d.Kind == "page") continue;  // below, once the tabs are placed
    int height = d.Int("height");
    if (d.Kind == "combobox") height += 120;  // the drop-down list below the field
    MoveWindow(control->Handle, Scaled(d.Int("left")), Scaled(d.Int("top")), Scaled(d.Int("width")),
               Scaled(height), FALSE);
    if (d.Has("itemheight"))
      SendMessageW(control->Handle, d.Kind == "combobox" ? CB_SETITEMHEIGHT : LB_SETITEMHEIGHT, 0,
                   Scaled(d.Int("itemheight")));
    // Picture and gap are 16 and 4 in design units, so a new DPI may need another resource.
    if (auto* bit = dynamic_cast<TBitBtn*>(control)) bit->LoadGlyph(Scaled(16), Scaled(4));
    if (auto* group = dynamic_cast<TRadioGroup*>(control)) {
      // Items in columns below the caption, as a radio group lays them out.
      const int n = static_cast<int>(group->Buttons.size());
      const int columns = d.Int("columns", 1);
      // Rounded up: 5 items in 2 columns need 3 rows. Columns fill from the top, so item 4 lands
      // in column 1, row 1 (4 / 3 and 4 % 3).
      const int rows = (n + columns - 1) / columns;
      // Sizes here stay in design units and are scaled only in the call. A height of 80 leaves 61,
      // which makes three rows of 20.
      const int inner = d.Int("height") - 14 - 5;
      // An empty group has no rows; the test avoids dividing by zero, and the loop below does not
      // run.
      const int buttonHeight = rows ? inner / rows : inner;
      const int buttonWidth = (d.Int("width") - 10) / columns;
      for (int i = 0; i < n; ++i) {
        const int col = i / rows, row = i % rows;
        MoveWindow(group->Buttons[static_cast<size_t>(i)], Scaled(8 + col * buttonWidth),
                   Scaled(14 + row * buttonHeight), Scaled(buttonWidth - 8), Scaled(buttonHeight), FALSE);
      }
    }
  }
  // Pages fill their page control's display area, known once every tab is in.
  for (auto& [id, control] : FById)
    if (auto* pages = dynamic_cast<TPageControl*>(control)) {
      RECT area;
      GetClientRect(pages->Handle, &area);
      // Cuts the tabs and borders off the client area. Pages are children of the page control, so
      // the result serves as their position directly.
      TabCtrl_AdjustRect(pages->Handle, FALSE, &area);
      for (TControl* page : pages->Pages)
        MoveWindow(page->Handle, area.left, area.top, area.right - area.left,
                   area.bottom - area.top, FALSE);
    }
  InvalidateRect(FHandle, nullptr, TRUE);
}

// The new DPI is stored first, because MakeFont and Layout scale by it. A DPI of 0 is ignored; an
// unchanged one skips the font but still lays the form out.
void TForm::ScaleTo(UINT dpi, const RECT* suggested) {
  if (dpi == 0) return;
  const bool changed = dpi != FDpi;
  FDpi = dpi;
  if (changed) MakeFont();
  Layout();
  // After Layout, which has just given the labels their design sizes, and after MakeFont, since
  // the text is measured in the new font.
  AutoSizeLabels();
  if (suggested)
    SetWindowPos(FHandle, nullptr, suggested->left, suggested->top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::Show() {
  if (!FShownOnce) {
    // Centred on the screen the first time, afterwards where it was left.
    RECT r;
    GetWindowRect(FHandle, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(FHandle, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    FShownOnce = true;
  }
  ShowWindow(FHandle, SW_SHOW);
  SetForegroundWindow(FHandle);
  // Each opening starts where the design puts the focus, every field to be
  // entered anew: keys pressed at once act as they do from there.
  if (TControl* first = Control(FFocusFirst)) {
    ::SetFocus(first->Handle);
    FFocusBeforeLeaving = first->Handle;  // where a late activation puts it too
  }
  for (auto& [id, control] : FById)
    if (auto* field = dynamic_cast<THotKey*>(control)) field->Entered = false;
  // Its first showing makes it the application's active window, whether
  // or not the window manager reports the activation.
  if (!FActivated) {
    // Set before the call, so that a WM_ACTIVATE arriving while DoActivate runs does not start it
    // again. Message shares this flag, and whichever comes first runs it.
    FActivated = true;
    DoActivate();
  }
}

void TForm::Hide() { ShowWindow(FHandle, SW_HIDE); }

// Shows a hidden form too, but without the centring, focus and first-activation steps of Show.
void TForm::BringToFront() {
  SetWindowPos(FHandle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  SetForegroundWindow(FHandle);
}

// Works in two stages. A button or check box with the letter acts at once; a label only sets
// labelled, and the walk goes on to the next visible, enabled control with a tab stop, which gets
// the focus. With a label followed by a disabled edit and a usable one, the second edit gets it.
// False means that nothing took the letter.
bool TForm::HandleMnemonic(char letter) {
  bool labelled = false;
  for (auto& [id, control] : FById) {
    const std::string& kind = control->Desc.Kind;
    // A label's letter gives the focus to the field after it, as dialogs do.
    if (labelled) {
      if (!IsWindowVisible(control->Handle) || !IsWindowEnabled(control->Handle) ||
          !(GetWindowLongW(control->Handle, GWL_STYLE) & WS_TABSTOP))
        continue;
      ::SetFocus(control->Handle);
      if (kind == "edit") SendMessageW(control->Handle, EM_SETSEL, 0, -1);
      return true;
    }
    if (kind != "button" && kind != "bitbtn" && kind != "checkbox" && kind != "label") continue;
    if (!IsWindowVisible(control->Handle) || !IsWindowEnabled(control->Handle)) continue;
    // Read from the design in the current language, not from the window, so a caption changed by
    // SetText does not change the key.
    const std::string caption = control->Desc.Text("caption", Language());
    const size_t amp = caption.find('&');
    if (amp == std::string::npos || amp + 1 >= caption.size()) continue;
    if (AsciiUpper(caption[amp + 1]) != AsciiUpper(letter)) continue;
    if (kind == "label") {
      if (!Flag(control->Desc, "noprefix")) labelled = true;
      continue;
    }
    if (kind == "checkbox") {
      // Toggled as a click would, with the focus there.
      ::SetFocus(control->Handle);
      SendMessageW(control->Handle, BM_CLICK, 0, 0);
    } else {
      // Runs the handler without a click message, so the focus stays where it was.
      control->Command(BN_CLICKED);
    }
    return true;
  }
  return false;
}

namespace {

bool IsClass(HWND w, const wchar_t* name) {
  wchar_t cls[64] = {};
  GetClassNameW(w, cls, 64);
  return lstrcmpiW(cls, name) == 0;
}

// A control that takes every key combination as its own input (a hotkey
// field), or asks for all keys.
bool WantsEveryKey(HWND focus, MSG& msg) {
  if (!focus) return false;
  if (IsClass(focus, HOTKEY_CLASSW)) return true;
  // A field shown to be read (a key of two lines) takes no Tab or Enter.
  if (IsClass(focus, L"EDIT") && (GetWindowLongW(focus, GWL_STYLE) & ES_READONLY)) return false;
  // Sent with the message itself, so that a control can answer for this very key. A multi-line
  // edit says yes.
  const LRESULT code = SendMessageW(focus, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg));
  return (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) != 0;
}

// A window counts as visible only when its parents are too, which leaves out controls on hidden
// pages.
bool Usable(HWND w) { return w && IsWindowVisible(w) && IsWindowEnabled(w); }

}  // namespace

// Collected anew at each call, since visibility, enabling and the checked radio button can change
// between two key presses.
std::vector<HWND> TForm::FocusCycle() const {
  std::vector<HWND> cycle;
  for (const auto& owned : FOwned) {
    const auto* c = dynamic_cast<const TControl*>(owned.get());
    if (!c || !Usable(c->Handle)) continue;
    const std::string& kind = c->Desc.Kind;
    if (kind == "radiogroup") {
      // One stop for the group: its checked button, else its first.
      HWND first = GetWindow(c->Handle, GW_CHILD), stop = nullptr;
      for (HWND b = first; b; b = GetWindow(b, GW_HWNDNEXT))
        if (SendMessageW(b, BM_GETCHECK, 0, 0) == BST_CHECKED) stop = b;
      if (Usable(stop ? stop : first)) cycle.push_back(stop ? stop : first);
    } else if (kind == "pagecontrol" || (GetWindowLongW(c->Handle, GWL_STYLE) & WS_TABSTOP)) {
      // A page control is a stop although it is created without WS_TABSTOP, so its tabs can be
      // reached by keyboard.
      cycle.push_back(c->Handle);
    }
  }
  return cycle;
}

// True means the message has been dealt with here and must not be dispatched as well. Messages for
// other windows are left alone, as are all while the form is hidden.
bool TForm::PreTranslate(MSG& msg) {
  if (!FHandle || !IsWindowVisible(FHandle)) return false;
  if (msg.hwnd != FHandle && !IsChild(FHandle, msg.hwnd)) return false;
  if (msg.message == WM_LBUTTONDOWN) {
    TControl* c = nullptr;
    for (const auto& [id, control] : FById)
      if (control->Handle == msg.hwnd) c = control;
    // Noted before the button is pressed; AfterDispatch gives the focus back when the mouse button
    // goes up.
    if (c && Flag(c->Desc, "nofocus")) FFocusBeforeClick = GetFocus();
    if (auto* field = dynamic_cast<THotKey*>(c)) field->Entered = true;
    return false;
  }
  HWND focus = GetFocus();
  if (msg.message == WM_SYSKEYDOWN || msg.message == WM_SYSCHAR) {
    // A hotkey field entered on purpose takes Alt+letter as the combination
    // being typed.
    if (WantsEveryKey(focus, msg)) {
      const THotKey* field = HotKeyField(focus);
      // No field means that the focus is in another control that wants all keys. It gets the
      // message just as an entered hotkey field does.
      if (!field || field->Entered) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        return true;
      }
      // One the focus merely rests in: the window's keys, never the field's
      // (Alt+F4 and the like as the window's own).
      if (msg.message == WM_SYSKEYDOWN) {
        const WPARAM key = msg.wParam;
        // Virtual key codes of letters and digits equal their ASCII codes, so the key serves as
        // the letter directly.
        if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) HandleMnemonic(static_cast<char>(key));
        else DefWindowProcW(FHandle, msg.message, msg.wParam, msg.lParam);
      }
      // WM_SYSCHAR ends here as well, so the resting field sees nothing of the combination.
      return true;
    }
    const WPARAM key = msg.wParam;
    if (msg.message == WM_SYSKEYDOWN && ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')))
      return HandleMnemonic(static_cast<char>(key));
    return false;
  }
  if (msg.message != WM_KEYDOWN) return false;
  // The form's own hook comes before the Tab handling and can take any plain key, Tab included.
  if (KeyPreview(msg)) return true;
  if (msg.wParam != VK_TAB) return false;
  // A negative state means that the key is down.
  const bool back = GetKeyState(VK_SHIFT) < 0;
  if (GetKeyState(VK_CONTROL) < 0) {
    // Ctrl+Tab: the next page, as Windows' own property sheets do.
    for (const auto& owned : FOwned) {
      auto* pages = dynamic_cast<TPageControl*>(owned.get());
      if (!pages || pages->Pages.empty()) continue;
      const int n = static_cast<int>(pages->Pages.size());
      // Going back adds n - 1 instead of taking 1 away, which keeps the sum from going negative:
      // from page 0 of 3 it gives 2.
      const int next = (pages->ActivePageIndex() + (back ? n - 1 : 1)) % n;
      const bool focusOnPage = focus && IsChild(pages->Handle, focus);
      pages->SetActivePageIndex(next);
      // Changing the page by program does not run OnChange, so it is called here as for a click on
      // a tab.
      if (pages->OnChange) pages->OnChange(pages);
      // The focus never stays on a page that is now hidden.
      if (focusOnPage || !focus) SetFocus(pages->Handle);
      return true;
    }
    return false;
  }
  // Tab stays with a control that uses it, such as a multi-line edit, but leaves a hotkey field,
  // which could not be left by keyboard otherwise.
  if (WantsEveryKey(focus, msg) && !IsClass(focus, HOTKEY_CLASSW)) return false;
  const std::vector<HWND> cycle = FocusCycle();
  if (cycle.empty()) return true;
  // One past the end stands for a focus on none of the stops; Tab then goes to the first,
  // Shift+Tab to the last.
  size_t at = cycle.size();
  // A focus inside a stop counts as being on it. Page controls are excepted, because the fields on
  // their pages are their descendants too and are stops of their own.
  for (size_t i = 0; i < cycle.size(); ++i)
    if (cycle[i] == focus || (focus && IsChild(cycle[i], focus) && !IsClass(cycle[i], WC_TABCONTROLW)))
      at = i;
  const size_t n = cycle.size();
  const size_t next = at == n ? (back ? n - 1 : 0) : (back ? (at + n - 1) % n : (at + 1) % n);
  SetFocus(cycle[next]);
  if (IsClass(cycle[next], L"EDIT")) SendMessageW(cycle[next], EM_SETSEL, 0, -1);
  if (THotKey* field = HotKeyField(cycle[next])) field->Entered = true;
  return true;
}

// Follows the control's parents and turns every page on the way to the front, since a control on a
// hidden page is not visible to take the focus. OnChange does not run.
void TForm::ShowControl(TControl* control) {
  for (const auto& owned : FOwned) {
    auto* pages = dynamic_cast<TPageControl*>(owned.get());
    if (!pages) continue;
    for (size_t i = 0; i < pages->Pages.size(); ++i)
      for (const TControl* c = control; c; c = c->Parent)
        if (c == pages->Pages[i]) pages->SetActivePageIndex(static_cast<int>(i));
  }
  // SetFocus is not virtual, so the cast is needed to reach the hotkey field's own, which also
  // marks it as entered.
  if (auto* field = dynamic_cast<THotKey*>(control)) field->SetFocus();
  else control->SetFocus();
}

THotKey* TForm::HotKeyField(HWND window) const {
  for (const auto& [id, control] : FById)
    if (control->Handle == window) return dynamic_cast<THotKey*>(control);
  return nullptr;
}

// Second half of the click on a "nofocus" button that PreTranslate noted; to be called once the
// message has been dispatched, when the click's handler may have run.
void TForm::AfterDispatch(const MSG& msg) {
  if (msg.message != WM_LBUTTONUP || !FFocusBeforeClick) return;
  HWND back = FFocusBeforeClick;
  // Cleared at once, so that one click gives the focus back once.
  FFocusBeforeClick = nullptr;
  HWND focus = GetFocus();
  bool onPictureButton = false;
  for (const auto& [id, control] : FById)
    if (control->Handle == focus && Flag(control->Desc, "nofocus")) onPictureButton = true;
  // A handler that moved the focus elsewhere keeps its choice.
  if (focus && !onPictureButton) return;
  // Back where it was, or to the first control Tab would visit.
  if (!Usable(back)) {
    const std::vector<HWND> cycle = FocusCycle();
    back = cycle.empty() ? FHandle : cycle.front();
  }
  SetFocus(back);
}

void TForm::AutoSizeLabels() {
  const win32::TWindowDC dc(FHandle);
  // A window's device context starts with the system font; without this the text would be measured
  // in the wrong one.
  const win32::TSelection font(dc.Get(), FFont.Get());
  for (auto& [id, control] : FById) {
    if (control->Desc.Kind != "label" || !Flag(control->Desc, "autosize")) continue;
    const std::wstring text = WideOfUtf8(control->Text());
    RECT r{0, 0, 0, 0};
    // Measures the present text, not the design's, and counts "&" as an ordinary character. The
    // label's position is kept.
    DrawTextW(dc.Get(), text.c_str(), -1, &r, DT_CALCRECT | DT_NOPREFIX);
    SetWindowPos(control->Handle, nullptr, 0, 0, r.right, r.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Runs its own message loop until ModalResult is no longer 0; a handler ends it by setting that,
// and the caller finds the answer there. The form is hidden at the end, not destroyed.
void TForm::ShowModal() {
  HWND owner = Application().MainForm ? Application().MainForm->Handle() : nullptr;
  // Above the main form while that is shown (it may stand on top of all).
  if (owner && IsWindowVisible(owner)) SetWindowLongPtrW(FHandle, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
  // With one modal form opened from another, the main form is disabled already and must stay so
  // when the inner one ends.
  const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  FModal = true;
  TForm* const outer = Application().ModalForm;
  Application().ModalForm = this;
  // Reset, or the answer of an earlier run would end the loop at once.
  ModalResult = 0;
  ShowWindow(FHandle, SW_SHOW);
  SetForegroundWindow(FHandle);
  if (TControl* first = Control(FFocusFirst)) first->SetFocus();
  MSG msg;
  while (ModalResult == 0) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // This loop has used up the quit message, so it is posted again. ModalResult is still 0
      // then.
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
      break;
    }
    if (got == -1) break;
    // Handles Tab, Enter and Esc; Enter and Esc come to Message as WM_COMMAND with IDOK and
    // IDCANCEL.
    if (IsDialogMessageW(FHandle, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  FModal = false;
  Application().ModalForm = outer;
  // Before Hide: were the main form still disabled then, Windows would activate some other window,
  // perhaps another program's.
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  Hide();
}

// A modal form only gets its answer here, and ShowModal's loop does the hiding; DoClose is not
// asked.
void TForm::Close() {
  if (FModal) {
    ModalResult = IDCANCEL;
    return;
  }
  TCloseAction action = TCloseAction::caHide;
  // DoClose may change the action. Anything but caHide and caFree leaves the window open.
  DoClose(action);
  if (action == TCloseAction::caHide) {
    Hide();
  } else if (action == TCloseAction::caFree) {
    const bool isMain = Application().MainForm == this;
    HWND h = FHandle;
    // Cleared before the window is destroyed, so that the destructor does not destroy it again.
    // The form object itself lives on without a window.
    FHandle = nullptr;
    SetWindowLongPtrW(h, GWLP_USERDATA, 0);
    DestroyWindow(h);
    if (isMain) Application().Terminate();
  }
}

bool TForm::Dispatch(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

LRESULT CALLBACK TForm::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    // Set here because more messages arrive before CreateWindowExW returns, and Message uses
    // FHandle. The few sent before WM_NCCREATE find no form and get default handling.
    static_cast<TForm*>(cs->lpCreateParams)->FHandle = hwnd;
  }
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!form) return DefWindowProcW(hwnd, msg, wParam, lParam);
  // A failure that leaves a handler goes to the default error report; the
  // message loop goes on.
  try {
    return form->Message(msg, wParam, lParam);
  } catch (...) {
    Application().HandleException(std::current_exception());
    return 0;
  }
}

LRESULT TForm::Message(UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (Dispatch(msg, wParam, lParam, result)) return result;
  switch (msg) {
    case WM_COMMAND: {
      // An lParam of 0 marks a command that comes from no control, as the dialog keys produce.
      if (lParam == 0 && LOWORD(wParam) == IDOK) {
        // Enter: the default button.
        for (auto& [id, control] : FById)
          if (Flag(control->Desc, "default")) control->Command(BN_CLICKED);
        return 0;
      }
      if (lParam == 0 && LOWORD(wParam) == IDCANCEL) {
        if (FModal) ModalResult = IDCANCEL;
        return 0;
      }
      auto it = FById.find(LOWORD(wParam));
      // The low word is the control's id, the high word the notification code that Command
      // compares.
      if (it != FById.end() && lParam != 0) it->second->Command(HIWORD(wParam));
      return 0;
    }
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
      auto it = FById.find(static_cast<int>(hdr->idFrom));
      auto* pages = it == FById.end() ? nullptr : dynamic_cast<TPageControl*>(it->second);
      if (pages && hdr->code == TCN_SELCHANGE) {
        // The tab control has moved its selection already; this brings the matching page to the
        // front.
        pages->SetActivePageIndex(pages->ActivePageIndex());
        if (pages->OnChange) pages->OnChange(pages);
      }
      return 0;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      auto it = FById.find(static_cast<int>(item->CtlID));
      if (it == FById.end()) break;
      if (auto* bit = dynamic_cast<TBitBtn*>(it->second)) {
        bit->Draw(*item);
        return TRUE;
      }
      break;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      // The brush returned paints the control's background, the colour set here that behind its
      // text, so both match the form. A system brush is not to be deleted.
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_ACTIVATE:
      // The first time the window gets the focus in a run.
      if (LOWORD(wParam) != WA_INACTIVE && !FActivated && IsWindowVisible(FHandle)) {
        FActivated = true;
        DoActivate();
      }
      // The focus comes back where it was (a box closed over a field it
      // refused): the default would give it to the window itself.
      if (LOWORD(wParam) == WA_INACTIVE) {
        // Only a focus inside this form is remembered, and it is checked again on return, as the
        // control may have been disabled or hidden meanwhile.
        HWND focus = GetFocus();
        FFocusBeforeLeaving = focus && IsChild(FHandle, focus) ? focus : nullptr;
      } else if (Usable(FFocusBeforeLeaving) && IsChild(FHandle, FFocusBeforeLeaving)) {
        ::SetFocus(FFocusBeforeLeaving);
        return 0;
      }
      break;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_DPICHANGED:
      // Another monitor, or the user's scale changed: laid out anew.
      ScaleTo(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;
    default:
      break;
  }
  return DefWindowProcW(FHandle, msg, wParam, lParam);
}

}  // namespace tavrin::ui
