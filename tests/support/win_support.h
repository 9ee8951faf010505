// Helpers of the Windows tests: message pumping, waiting, temporary
// folders, the clipboard, and a watcher that answers message boxes.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "system/utf16.h"
#include "ui/controls.h"

namespace tavrin::testing {

// Handles this thread's messages for the given time.
inline void Pump(int milliseconds = 50) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  } while (GetTickCount64() < end);
}

// Pumps messages until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition, int milliseconds = 5000) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
  while (GetTickCount64() < end) {
    if (condition()) return true;
    Pump(20);
  }
  return condition();
}

using ui::WindowText;

// Paths are UTF-8, as in the program.
inline std::string TempFolder(const std::string& name) {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  // A folder name no single code page holds, as a user's may be.
  std::string dir = Utf8OfWide(base, wcslen(base)) + "tavrin-データ-café-" + name + "-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryW(WideOfUtf8(dir).c_str(), nullptr);
  return dir;
}

inline void RemoveTree(const std::string& dir) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(WideOfUtf8(dir + "\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = Utf8OfWide(fd.cFileName, wcslen(fd.cFileName));
      if (name == "." || name == "..") continue;
      const std::string path = dir + "\\" + name;
      SetFileAttributesW(WideOfUtf8(path).c_str(), FILE_ATTRIBUTE_NORMAL);
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path);
      else DeleteFileW(WideOfUtf8(path).c_str());
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(WideOfUtf8(dir).c_str());
}

inline std::string ReadFileBytes(const std::string& path) {
  std::string data;
  HANDLE h = CreateFileW(WideOfUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return data;
  char buf[4096];
  DWORD got;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) data.append(buf, got);
  CloseHandle(h);
  return data;
}

inline void WriteFileBytes(const std::string& path, const std::string& data) {
  HANDLE h = CreateFileW(WideOfUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put;
  WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &put, nullptr);
  CloseHandle(h);
}

// marker: a registered format put beside the text (value 0), or none.
inline bool SetClipboardUnicode(const std::wstring& text, const wchar_t* marker = nullptr, HWND owner = nullptr) {
  for (int tries = 0; tries < 50; ++tries) {
    if (OpenClipboard(owner)) {
      EmptyClipboard();
      const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
      HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
      memcpy(GlobalLock(mem), text.c_str(), bytes);
      GlobalUnlock(mem);
      SetClipboardData(CF_UNICODETEXT, mem);
      if (marker)
        SetClipboardData(RegisterClipboardFormatW(marker), GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DWORD)));
      CloseClipboard();
      return true;
    }
    Pump(20);
  }
  return false;
}

inline std::wstring GetClipboardUnicode() {
  for (int tries = 0; tries < 50; ++tries) {
    if (OpenClipboard(nullptr)) {
      std::wstring text;
      if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const wchar_t*>(GlobalLock(h));
        GlobalUnlock(h);
      }
      CloseClipboard();
      return text;
    }
    Pump(20);
  }
  return L"<clipboard busy>";
}

// Text copied with a registered format beside it (a privacy marker, its
// value 0), as a password manager copies.
inline bool SetClipboardMarked(const std::string& utf8, const wchar_t* marker) {
  return SetClipboardUnicode(WideOfUtf8(utf8), marker);
}

// The clipboard's text in UTF-8, as another program would copy and paste.
inline bool SetClipboardText(const std::string& text) { return SetClipboardUnicode(WideOfUtf8(text)); }
inline std::string GetClipboardText() { return Utf8OfWide(GetClipboardUnicode()); }

inline bool SetClipboardBitmap() {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  HDC screen = GetDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 4, 4);
  ReleaseDC(nullptr, screen);
  SetClipboardData(CF_BITMAP, bmp);
  CloseClipboard();
  return true;
}

// Presses the keys down in order and lets them go in reverse, as a person
// typing a combination; the scan codes go along, or Wine misreads letters.
inline void PressKeys(const std::vector<WORD>& keys) {
  std::vector<INPUT> in;
  auto add = [&](WORD key, DWORD flags) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = key;
    i.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
    i.ki.dwFlags = flags;
    in.push_back(i);
  };
  for (WORD k : keys) add(k, 0);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) add(*it, KEYEVENTF_KEYUP);
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

// Answers every message box of this process (with OK, or the button Answer
// names) and keeps what it showed.
class BoxWatcher {
 public:
  struct Box {
    std::string caption, text;
  };
  BoxWatcher() : thread_([this] { Loop(); }) {}
  ~BoxWatcher() {
    stop_ = true;
    thread_.join();
  }
  std::vector<Box> Boxes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    boxes_.clear();
  }
  std::atomic<int> Answer{IDOK};

 private:
  static BOOL CALLBACK ChildText(HWND child, LPARAM out) {
    wchar_t cls[32] = {};
    GetClassNameW(child, cls, 32);
    if (lstrcmpiW(cls, L"Static") == 0) *reinterpret_cast<std::string*>(out) += WindowText(child);
    return TRUE;
  }
  static BOOL CALLBACK Each(HWND w, LPARAM self) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char cls[32] = {};
    GetClassNameA(w, cls, sizeof cls);
    auto* watcher = reinterpret_cast<BoxWatcher*>(self);
    if (pid == GetCurrentProcessId() && IsWindowVisible(w) && std::string(cls) == "#32770") {
      for (HWND seen : watcher->seen_)
        if (seen == w) return TRUE;
      watcher->seen_.push_back(w);
      Box box;
      box.caption = WindowText(w);
      EnumChildWindows(w, ChildText, reinterpret_cast<LPARAM>(&box.text));
      {
        std::lock_guard<std::mutex> lock(watcher->mutex_);
        watcher->boxes_.push_back(box);
      }
      PostMessageW(w, WM_COMMAND, static_cast<WPARAM>(watcher->Answer.load()), 0);
      PostMessageW(w, WM_CLOSE, 0, 0);
      // Gone before the next look: a later box may get the same handle.
      for (int i = 0; i < 200 && IsWindow(w); ++i) Sleep(5);
      if (!IsWindow(w)) watcher->seen_.pop_back();
    }
    return TRUE;
  }
  void Loop() {
    while (!stop_) {
      EnumWindows(Each, reinterpret_cast<LPARAM>(this));
      Sleep(60);
    }
  }
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Box> boxes_;
  std::vector<HWND> seen_;
  std::thread thread_;
};

}  // namespace tavrin::testing
