/*
 * Answers DPI questions through functions looked up at run time, so the program still starts on a
 * Windows without them, and falls back to the system-wide values.
 */
#include "ui/dpi.h"

#include "system/handles_win32.h"
#include "system/late_bound.h"

namespace tavrin::ui {

UINT WindowDpi(HWND window) {
  // Windows 10 (1607 on) knows each window's own; older ones one for all.
  static const auto forWindow = LateBound<UINT(WINAPI*)(HWND)>(L"user32.dll", "GetDpiForWindow");
  if (forWindow && window)
    if (const UINT dpi = forWindow(window)) return dpi;
  const win32::TWindowDC screen(nullptr);
  const int dpi = GetDeviceCaps(screen.Get(), LOGPIXELSY);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

int MetricForDpi(int index, UINT dpi) {
  static const auto forDpi = LateBound<int(WINAPI*)(int, UINT)>(L"user32.dll", "GetSystemMetricsForDpi");
  if (forDpi) return forDpi(index, dpi);
  // Scales the system's value from the system's DPI: 17 at 96 becomes 26 at 144, as MulDiv rounds
  // 25.5 up.
  return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(WindowDpi(nullptr)));
}

void AdjustForDpi(RECT& r, DWORD style, DWORD exStyle, UINT dpi) {
  static const auto forDpi =
      LateBound<BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT)>(L"user32.dll", "AdjustWindowRectExForDpi");
  if (!forDpi || !forDpi(&r, style, FALSE, exStyle, dpi)) AdjustWindowRectEx(&r, style, FALSE, exStyle);
}

}  // namespace tavrin::ui
