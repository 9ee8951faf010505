// The display scale on every Windows: a window's DPI, system metrics and
// window frames at a DPI, with the per-monitor functions where Windows has
// them and the system's one scale elsewhere.
#pragma once

#include <windows.h>

namespace tavrin::ui {

// The DPI of a window (nullptr: the system's).
UINT WindowDpi(HWND window);
int MetricForDpi(int index, UINT dpi);
// The window rectangle around a client rectangle, at a DPI.
void AdjustForDpi(RECT& r, DWORD style, DWORD exStyle, UINT dpi);

}  // namespace tavrin::ui
