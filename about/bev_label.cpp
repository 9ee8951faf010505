/*
 * Paints a label inside up to two bevels and keeps the settings that shape it. The setters store a
 * value and ask for a repaint; Windows then sends WM_PAINT, and WindowProc finds the object
 * through the window's user data and calls Paint. Attached must have stored that pointer first;
 * until then messages are handled without an object. Paint works from the outside in on one
 * shrinking rectangle: outer bevel, border, inner bevel, fill, then text.
 */
#include "bev_label.h"

#include "system/handles_win32.h"
#include "system/utf16.h"

namespace tavrin {

namespace {

// N one-pixel rings on r: left and top edges in the top colour, right and
// bottom edges in the bottom colour, r shrinking by one each time.
void Frame3D(HDC dc, RECT& r, COLORREF top, COLORREF bottom, int width) {
  // Lines are drawn on the pixels named, while a RECT's right and bottom lie one past the last
  // pixel; hence the 1 taken off here and given back at the end. A 10 x 10 rectangle at 0 with
  // width 1 is drawn on pixels 0 to 9 and comes back as 1, 1, 9, 9. Width 0 leaves r unchanged.
  r.bottom -= 1;
  r.right -= 1;
  for (; width > 0; --width) {
    const win32::TGdiObject<HPEN> topPen(CreatePen(PS_SOLID, 1, top)), bottomPen(CreatePen(PS_SOLID, 1, bottom));
    {
      // The inner braces end each selection before the pens are destroyed: a pen still selected
      // into a DC cannot be deleted.
      const win32::TSelection first(dc, topPen.Get());
      POINT edge[3] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}};
      Polyline(dc, edge, 3);
    }
    {
      const win32::TSelection second(dc, bottomPen.Get());
      // Polyline leaves out its last point, so the line aims one pixel past the left edge to cover
      // the bottom left corner.
      POINT edge[3] = {{r.right, r.top}, {r.right, r.bottom}, {r.left - 1, r.bottom}};
      Polyline(dc, edge, 3);
    }
    InflateRect(&r, -1, -1);
  }
  r.bottom += 1;
  r.right += 1;
}

// Every cut but bvLowered gets the raised colours, bvSpace included; Paint does not call this for
// bvNone.
void BevelColours(TBevelCut cut, COLORREF& top, COLORREF& bottom) {
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
  top = cut == TBevelCut::bvLowered ? shadow : light;
  bottom = cut == TBevelCut::bvLowered ? light : shadow;
}

}  // namespace

// Can be called before each label is made: the class is registered on the first call alone.
void TBevelLabel::RegisterClass() {
  static bool done = false;
  if (done) return;
  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  ::RegisterClassW(&wc);
  done = true;
}

TBevelLabel::TBevelLabel() { AutoSize = false; }

void TBevelLabel::Repaint() {
  ++RepaintRequests;
  // Without the test, a null handle would make InvalidateRect redraw every window on the screen.
  // The request is counted either way.
  if (Handle) InvalidateRect(Handle, nullptr, TRUE);
}

void TBevelLabel::SetBevelInner(TBevelCut value) {
  FBevelInner = value;
  Repaint();
}

void TBevelLabel::SetBevelOuter(TBevelCut value) {
  FBevelOuter = value;
  Repaint();
}

void TBevelLabel::SetBevelWidth(int value) {
  FBevelWidth = value < 1 ? 1 : value;
  Repaint();
}

void TBevelLabel::SetBorderWidth(int value) {
  FBorderWidth = value < 0 ? 0 : value;
  Repaint();
}

void TBevelLabel::SetTextBorder(int value) {
  if (value == FTextBorder) return;
  FTextBorder = value;
  Repaint();
}

void TBevelLabel::SetLineBorder(int value) {
  if (value == FLineBorder) return;
  FLineBorder = value;
  Repaint();
}

// On a fresh label SetDown(false) changes nothing, so its inner bevel stays lowered.
void TBevelLabel::SetDown(bool value) {
  if (value == FDown) return;
  FDown = value;
  FBevelInner = value ? TBevelCut::bvLowered : TBevelCut::bvRaised;
  FBevelOuter = TBevelCut::bvNone;
  Repaint();
}

// Must follow the same insets as Paint. With both bevels on, bevel width 2, border 3 and text
// border 4, each side loses 2 + 3 + 2 + 4 = 11 pixels.
RECT TBevelLabel::TextArea(RECT r) const {
  const int inset = (FBevelOuter != TBevelCut::bvNone ? FBevelWidth : 0) + FBorderWidth +
                    (FBevelInner != TBevelCut::bvNone ? FBevelWidth : 0) + FTextBorder;
  InflateRect(&r, -inset, -inset);
  return r;
}

void TBevelLabel::Paint(HDC dc) const {
  RECT r;
  GetClientRect(Handle, &r);
  COLORREF top, bottom;
  if (FBevelOuter != TBevelCut::bvNone) {
    BevelColours(FBevelOuter, top, bottom);
    Frame3D(dc, r, top, bottom, FBevelWidth);
  }
  Frame3D(dc, r, Color, Color, FBorderWidth);
  if (FBevelInner != TBevelCut::bvNone) {
    BevelColours(FBevelInner, top, bottom);
    Frame3D(dc, r, top, bottom, FBevelWidth);
  }
  const win32::TGdiObject<HBRUSH> fill(CreateSolidBrush(Color));
  FillRect(dc, &r, fill.Get());
  InflateRect(&r, -FTextBorder, -FTextBorder);

  UINT flags = DT_EXPANDTABS | DT_NOPREFIX | (WordWrap ? DT_WORDBREAK : 0) |
               (Alignment == TAlignment::taCenter       ? DT_CENTER
                : Alignment == TAlignment::taRightJustify ? DT_RIGHT
                                                          : DT_LEFT);
  const std::wstring text = WideOfUtf8(Text());
  // Selected before measuring, since the text's height depends on it.
  HGDIOBJ oldFont = Font ? SelectObject(dc, Font) : nullptr;
  if (Layout != TTextLayout::tlTop) {
    RECT measure = r;
    DrawTextW(dc, text.c_str(), -1, &measure, flags | DT_CALCRECT);
    // With 40 pixels of room and text 16 high, d is 25, and centred text moves down by 12.
    const int d = (r.bottom - r.top + 1) - (measure.bottom - measure.top);
    OffsetRect(&r, 0, Layout == TTextLayout::tlBottom ? d : d / 2);
  }
  SetBkMode(dc, TRANSPARENT);
  if (Enabled()) {
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawTextW(dc, text.c_str(), -1, &r, flags);
  } else {
    // The disabled look: a highlight copy one pixel down-right, then shadow.
    OffsetRect(&r, 1, 1);
    SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawTextW(dc, text.c_str(), -1, &r, flags);
    OffsetRect(&r, -1, -1);
    SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
    DrawTextW(dc, text.c_str(), -1, &r, flags);
  }
  if (oldFont) SelectObject(dc, oldFont);
}

LRESULT CALLBACK TBevelLabel::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TBevelLabel*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      // BeginPaint and EndPaint run even without an object: they validate the window, and WM_PAINT
      // would otherwise keep coming.
      if (self) self->Paint(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // Reports the background as erased: Paint covers the whole client area, and erasing first
      // would flicker.
      return 1;
    case WM_SETTEXT: {
      // A new text repaints; the label keeps its size.
      const LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_SETFONT:
      // Only the handle is kept, so the font must outlive its use in Paint.
      if (self) self->Font = reinterpret_cast<HFONT>(wParam);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace tavrin
