#include "shell/entry_names.h"

#include <windows.h>

#include <stdexcept>

#include "store/passwd_list.h"
#include "system/platform.h"
#include "system/utf16.h"
#include "ui/texts.h"

namespace tavrin {

std::string ShownText(const std::string& sjis) {
  std::string utf8;
  if (ConvertText(sjis, "CP932", "UTF-8", utf8)) return utf8;
  const int n = MultiByteToWideChar(932, 0, sjis.data(), static_cast<int>(sjis.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(932, 0, sjis.data(), static_cast<int>(sjis.size()), wide.data(), n);
  return Utf8OfWide(wide);
}

std::string StoredText(const std::string& utf8, const char* tooLong) {
  std::string sjis;
  if (!ConvertText(utf8, "UTF-8", "CP932", sjis))
    throw std::runtime_error(std::string(texts::Texts().NotShiftJis) + "\r\n" + utf8);
  if (sjis.size() > sizeof(TShortString16::Chars)) throw std::runtime_error(std::string(tooLong) + "\r\n" + utf8);
  return sjis;
}

}  // namespace tavrin
