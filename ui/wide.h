// UI texts are UTF-8 in the program and UTF-16 at the window functions.
// These never fail: a text that is not valid UTF-8 (or UTF-16) shows with
// replacement characters, since a window can show no error of its own.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tavrin::ui {

inline std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = static_cast<int>(utf8.size());
  const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, nullptr, 0);
  std::wstring w(static_cast<size_t>(wide > 0 ? wide : 0), L'\0');
  if (wide > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, w.data(), wide);
  return w;
}

inline std::string Narrow(const wchar_t* wide, size_t length) {
  if (length == 0) return {};
  const int n = static_cast<int>(length);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, n, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide, n, s.data(), bytes, nullptr, nullptr);
  return s;
}

inline std::string Narrow(const std::wstring& wide) { return Narrow(wide.data(), wide.size()); }

// A window's text in UTF-8.
inline std::string WindowText(HWND window) {
  const int n = GetWindowTextLengthW(window);
  std::wstring s(static_cast<size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(window, s.data(), n + 1);
  s.resize(static_cast<size_t>(got > 0 ? got : 0));
  return Narrow(s);
}

}  // namespace tavrin::ui
