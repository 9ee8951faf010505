// The program's icon in the notification area: its picture and tip as
// they stand, added until Explorer takes it and again whenever Explorer
// starts anew, and the user's acts on it by mouse or keyboard.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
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
  // when not there, else changed. Where the notification area does not
  // take it yet (Explorer still starting at sign-in), it is tried again a
  // few times, further apart each time, then at Explorer's next start.
  void Show(const char* iconName, const std::string& tip);
  void Remove();
  // Explorer started again: the icon, if shown, added as it stood.
  void Restore();
  // The display changed: the picture drawn anew at the notification
  // area's scale.
  void Refresh();
  void OnRetryTimer();
  static constexpr UINT_PTR kRetryTimer = 0x7A73;

  // What the user asked for through the icon's message.
  enum class TAct { None, Open, Menu };
  struct TEvent {
    TAct Act = TAct::None;
    POINT At{};  // where a menu goes
  };
  TEvent Decode(WPARAM wParam, LPARAM lParam) const;

  // Wanted in the notification area (the program runs).
  bool Shown() const { return FShown; }
  // Taken by the notification area now.
  bool Added() const { return FAdded; }
  // How the notification area speaks to the icon: 4 (select, keyboard
  // select and context menu, with the icon's place), 3, or 0 (mouse
  // buttons only).
  UINT Version() const { return FVersion; }
  // A balloon beside the icon, without a sound.
  void Balloon(const std::string& title, const std::string& text);
  const char* IconName() const { return FIconName; }
  const std::string& Tip() const { return FTip; }

  // The shell's function (tests put a notification area that is not
  // ready in its place).
  std::function<BOOL(DWORD, NOTIFYICONDATAW*)> Shell = [](DWORD operation, NOTIFYICONDATAW* data) {
    return Shell_NotifyIconW(operation, data);
  };

 private:
  bool Notify(DWORD operation);
  void Add();

  HWND FWindow;
  bool FShown = false;
  bool FAdded = false;
  UINT FVersion = 0;
  int FTries = 0;
  const char* FIconName = "ACTIVE";
  std::string FTip;
};

}  // namespace tavrin
