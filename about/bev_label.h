// A label that paints a bevelled frame around its text.
#pragma once

#include <windows.h>

#include <string>

#include "ui/controls.h"

namespace tavrin {

enum class TBevelCut : uint8_t { bvNone = 0, bvLowered = 1, bvRaised = 2, bvSpace = 3 };
enum class TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
enum class TTextLayout : uint8_t { tlTop, tlCenter, tlBottom };

class TBevelLabel : public ui::TControl {
 public:
  static constexpr wchar_t kClassName[] = L"TBevelLabel";
  static void RegisterClass();

  TBevelLabel();

  bool Down() const { return FDown; }
  TBevelCut BevelInner() const { return FBevelInner; }
  TBevelCut BevelOuter() const { return FBevelOuter; }
  int BevelWidth() const { return FBevelWidth; }
  int BorderWidth() const { return FBorderWidth; }
  int TextBorder() const { return FTextBorder; }
  int LineBorder() const { return FLineBorder; }

  void SetBevelInner(TBevelCut value);
  void SetBevelOuter(TBevelCut value);
  void SetBevelWidth(int value);
  void SetBorderWidth(int value);
  void SetTextBorder(int value);
  void SetLineBorder(int value);
  // Acts only on a change: lowered (true) or raised (false) inner bevel,
  // no outer bevel.
  void SetDown(bool value);

  TAlignment Alignment = TAlignment::taLeftJustify;
  TTextLayout Layout = TTextLayout::tlTop;
  bool WordWrap = false;
  bool AutoSize = false;
  COLORREF Color = GetSysColor(COLOR_BTNFACE);
  HFONT Font = nullptr;

  void Attached() override { SetWindowLongPtrW(Handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this)); }
  void Paint(HDC dc) const;
  // Where the text goes inside rect: within the bevels and the text border.
  RECT TextArea(RECT rect) const;
  // How many times the label asked to be repainted (tests count them).
  int RepaintRequests = 0;

 private:
  void Repaint();
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  bool FDown = false;
  TBevelCut FBevelInner = TBevelCut::bvLowered;
  TBevelCut FBevelOuter = TBevelCut::bvNone;
  int FBevelWidth = 1;
  int FBorderWidth = 0;
  int FTextBorder = 0;
  int FLineBorder = 0;  // stored only: painting does not use it
};

}  // namespace tavrin
