// The program's icon in the notification area: its picture and tip as
// they stand, so that it can be put back when Explorer starts again.
#pragma once

#include <windows.h>

#include <string>

namespace tavrin {

// The message the icon sends its window for mouse and keyboard events.
constexpr UINT WM_TRAYICON = WM_USER + 0x0400;  // 0x0800

class TTrayIcon {
 public:
  explicit TTrayIcon(HWND window = nullptr) : FWindow(window) {}
  ~TTrayIcon() = default;
  TTrayIcon(const TTrayIcon&) = delete;
  TTrayIcon& operator=(const TTrayIcon&) = delete;

  void Attach(HWND window) { FWindow = window; }
  // Shows one of the program's icons (a resource name) with a tip: added
  // when not there, else changed.
  void Show(const char* iconName, const std::string& tip);
  void Remove();
  // Explorer started again: the icon, if shown, added as it stood.
  void Restore();
  bool Shown() const { return FShown; }
  // A balloon beside the icon, without a sound.
  void Balloon(const std::string& title, const std::string& text);
  const char* IconName() const { return FIconName; }
  const std::string& Tip() const { return FTip; }

 private:
  void Notify(DWORD operation);

  HWND FWindow;
  bool FShown = false;
  const char* FIconName = "ACTIVE";
  std::string FTip;
};

}  // namespace tavrin
