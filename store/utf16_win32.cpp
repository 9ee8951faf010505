/*
 * Converts between UTF-8 and UTF-16 with two system calls each way, one to measure and one to
 * fill; malformed input throws ETextEncoding rather than being replaced.
 */
#include "store/utf16.h"

#include <windows.h>

#include <new>

#include "store/text_payload.h"

namespace tavrin {

std::wstring WideOfUtf8(std::string_view utf8) {
  // A length of zero makes the system call fail, which would read as invalid text.
  if (utf8.empty()) return {};
  if (utf8.size() > 0x3FFFFFFF) throw std::bad_alloc();
  const int n = static_cast<int>(utf8.size());
  const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), n, nullptr, 0);
  if (wide <= 0) throw ETextEncoding("not valid UTF-8");
  std::wstring w(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), n, w.data(), wide);
  return w;
}

std::string Utf8OfWide(const wchar_t* wide, size_t length) {
  if (length == 0) return {};
  // One unit becomes at most three bytes, so the largest result, 0x5FFFFFFD bytes, still fits an
  // int.
  if (length > 0x1FFFFFFF) throw std::bad_alloc();
  const int n = static_cast<int>(length);
  const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, n, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) throw ETextEncoding("not valid UTF-16 (a lone surrogate)");
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, n, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace tavrin
