#include "shell/tray_icon.h"

#include <shellapi.h>

#include <cstring>

#include "store/handles_win32.h"
#include "store/utf16.h"
#include "ui/dpi.h"

namespace tavrin {

void TTrayIcon::Notify(DWORD operation) {
  // The layout of Windows 2000 and later: a tip of 127 UTF-16 units.
  NOTIFYICONDATAW data{};
  data.cbSize = NOTIFYICONDATAW_V2_SIZE;
  data.hWnd = FWindow;
  data.uID = 1;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = WM_TRAYICON;
  // Drawn at the size the notification area shows at the window's DPI; the
  // notification area keeps a copy.
  const int size = ui::MetricForDpi(SM_CXSMICON, ui::WindowDpi(FWindow));
  const win32::TIcon icon(static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), WideOfUtf8(FIconName).c_str(), IMAGE_ICON, size, size, 0)));
  data.hIcon = icon.Get();
  const std::wstring wide = WideOfUtf8(FTip);
  size_t n = wide.size() < 127 ? wide.size() : 127;
  if (n < wide.size() && n > 0 && IS_HIGH_SURROGATE(wide[n - 1])) --n;  // no half character
  std::memcpy(data.szTip, wide.data(), n * sizeof(wchar_t));
  data.szTip[n] = L'\0';
  Shell_NotifyIconW(operation, &data);
}

void TTrayIcon::Show(const char* iconName, const std::string& tip) {
  FIconName = iconName;
  FTip = tip;
  Notify(FShown ? NIM_MODIFY : NIM_ADD);
  FShown = true;
}

void TTrayIcon::Remove() {
  if (!FShown) return;
  Notify(NIM_DELETE);
  FShown = false;
}

void TTrayIcon::Restore() {
  if (FShown) Notify(NIM_ADD);
}

void TTrayIcon::Balloon(const std::string& title, const std::string& text) {
  if (!FShown) return;
  NOTIFYICONDATAW data{};
  data.cbSize = NOTIFYICONDATAW_V2_SIZE;
  data.hWnd = FWindow;
  data.uID = 1;
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_INFO | NIIF_NOSOUND;
  const std::wstring wideTitle = WideOfUtf8(title), wideText = WideOfUtf8(text);
  // Short texts of ours: the fields hold 63 and 255 units.
  wcsncpy(data.szInfoTitle, wideTitle.c_str(), 63);
  wcsncpy(data.szInfo, wideText.c_str(), 255);
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

}  // namespace tavrin
