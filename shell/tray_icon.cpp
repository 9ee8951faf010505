#include "shell/tray_icon.h"

#include <windowsx.h>

#include <cstring>

#include "system/handles_win32.h"
#include "system/utf16.h"
#include "ui/dpi.h"

namespace tavrin {

namespace {

constexpr UINT kIconId = 1;
// Tries after the first, 1, 2, 4, 8 and 16 s apart; Explorer's start
// (TaskbarCreated) brings the next.
constexpr int kMaxTries = 5;

// The scale of the notification area: that of the taskbar's monitor,
// which may differ from the one of the program's hidden window.
UINT TrayDpi(HWND fallback) {
  if (HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr)) return ui::WindowDpi(taskbar);
  return ui::WindowDpi(fallback);
}

}  // namespace

bool TTrayIcon::Notify(DWORD operation) {
  // The layout of Windows 2000 and later: a tip of 127 UTF-16 units.
  NOTIFYICONDATAW data{};
  data.cbSize = NOTIFYICONDATAW_V2_SIZE;
  data.hWnd = FWindow;
  data.uID = kIconId;
  if (operation == NIM_SETVERSION) {
    data.uVersion = FVersion;
    return Shell(operation, &data) != FALSE;
  }
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  // Version 4 shows the tip only when asked to.
  if (FVersion >= NOTIFYICON_VERSION_4) data.uFlags |= NIF_SHOWTIP;
  data.uCallbackMessage = WM_TRAYICON;
  // Drawn at the size the notification area shows; it keeps a copy.
  const int size = ui::MetricForDpi(SM_CXSMICON, TrayDpi(FWindow));
  const win32::TIcon icon(static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), WideOfUtf8(FIconName).c_str(), IMAGE_ICON, size, size, 0)));
  data.hIcon = icon.Get();
  const std::wstring wide = WideOfUtf8(FTip);
  size_t n = wide.size() < 127 ? wide.size() : 127;
  if (n < wide.size() && n > 0 && IS_HIGH_SURROGATE(wide[n - 1])) --n;  // no half character
  std::memcpy(data.szTip, wide.data(), n * sizeof(wchar_t));
  data.szTip[n] = L'\0';
  return Shell(operation, &data) != FALSE;
}

void TTrayIcon::Add() {
  // An add that timed out may still have been taken: a change then finds it.
  if (!Notify(NIM_ADD) && !Notify(NIM_MODIFY)) {
    if (FTries < kMaxTries) SetTimer(FWindow, kRetryTimer, 1000u << FTries, nullptr);
    ++FTries;
    return;
  }
  KillTimer(FWindow, kRetryTimer);
  FAdded = true;
  FTries = 0;
  // Asked again at every add: the keyboard reaches the icon from version 3
  // on; version 4 also says where the icon is.
  FVersion = 0;
  for (UINT version : {NOTIFYICON_VERSION_4, NOTIFYICON_VERSION}) {
    FVersion = version;
    if (Notify(NIM_SETVERSION)) break;
    FVersion = 0;
  }
  if (FVersion >= NOTIFYICON_VERSION_4) Notify(NIM_MODIFY);  // the tip shown again
}

void TTrayIcon::Show(const char* iconName, const std::string& tip) {
  FIconName = iconName;
  FTip = tip;
  FShown = true;
  if (FAdded) {
    if (Notify(NIM_MODIFY)) return;
    FAdded = false;  // gone with an Explorer that ended
    FTries = 0;
  }
  // A try already waiting adds the picture as it stands then.
  if (FTries == 0 || FTries > kMaxTries) Add();
}

void TTrayIcon::Remove() {
  KillTimer(FWindow, kRetryTimer);
  FTries = 0;
  if (FAdded) Notify(NIM_DELETE);
  FShown = FAdded = false;
}

void TTrayIcon::Restore() {
  if (!FShown) return;
  KillTimer(FWindow, kRetryTimer);
  FAdded = false;
  FTries = 0;
  Add();
}

void TTrayIcon::Refresh() {
  if (FAdded) Notify(NIM_MODIFY);
}

void TTrayIcon::OnRetryTimer() {
  KillTimer(FWindow, kRetryTimer);
  if (FShown && !FAdded) Add();
}

TTrayIcon::TEvent TTrayIcon::Decode(WPARAM wParam, LPARAM lParam) const {
  TEvent event;
  // Version 4 puts the icon's id beside the event and its place in wParam;
  // earlier ones send the event alone (the mouse is where the icon is).
  const UINT what = LOWORD(lParam);
  const bool placed = HIWORD(lParam) == kIconId;
  if (placed) {
    event.At = {GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)};
  } else {
    GetCursorPos(&event.At);
  }
  switch (what) {
    case NIN_SELECT:
    case NIN_KEYSELECT:
      event.Act = TAct::Open;
      break;
    case WM_CONTEXTMENU:
      event.Act = TAct::Menu;
      break;
    // From version 3 on, the shell follows the buttons with the events
    // above: acting on both would act twice.
    case WM_LBUTTONDOWN:
      if (FVersion == 0) event.Act = TAct::Open;
      break;
    case WM_RBUTTONDOWN:
      if (FVersion == 0) event.Act = TAct::Menu;
      break;
    default:
      break;
  }
  return event;
}

void TTrayIcon::Balloon(const std::string& title, const std::string& text) {
  if (!FAdded) return;
  NOTIFYICONDATAW data{};
  data.cbSize = NOTIFYICONDATAW_V2_SIZE;
  data.hWnd = FWindow;
  data.uID = kIconId;
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_INFO | NIIF_NOSOUND;
  const std::wstring wideTitle = WideOfUtf8(title), wideText = WideOfUtf8(text);
  // Short texts of ours: the fields hold 63 and 255 units.
  wcsncpy(data.szInfoTitle, wideTitle.c_str(), 63);
  wcsncpy(data.szInfo, wideText.c_str(), 255);
  Shell(NIM_MODIFY, &data);
}

}  // namespace tavrin
