/*
 * Carries entry names and keys between the windows' UTF-8 and the store's CP932 bytes. Going in,
 * names and keys pass the same check, which converts first and measures after, and throw unless
 * the result can be kept whole. Only the wording of the refusal differs.
 */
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
  // Reached only when the strict conversion fails: without MB_ERR_INVALID_CHARS, Windows puts
  // replacements for bad bytes instead of failing. This first call only measures.
  const int n = MultiByteToWideChar(932, 0, sjis.data(), static_cast<int>(sjis.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(932, 0, sjis.data(), static_cast<int>(sjis.size()), wide.data(), n);
  return Utf8OfWide(wide);
}

namespace {

enum class TStored { Fits, NotShiftJis, TooLong };

TStored Store(const std::string& utf8, std::string& sjis) {
  if (!ConvertText(utf8, "UTF-8", "CP932", sjis)) return TStored::NotShiftJis;
  // Counts CP932 bytes, not characters: a kanji takes two, so five kanji need ten. A text that
  // exactly fills Chars still fits.
  return sjis.size() > sizeof(TShortString16::Chars) ? TStored::TooLong : TStored::Fits;
}

}  // namespace

std::string StoredName(const std::string& utf8) {
  std::string sjis;
  switch (Store(utf8, sjis)) {
    case TStored::NotShiftJis: throw std::runtime_error(std::string(texts::Texts().NotShiftJis) + "\r\n" + utf8);
    case TStored::TooLong: throw std::runtime_error(std::string(texts::Texts().NameTooLong) + "\r\n" + utf8);
    case TStored::Fits: break;
  }
  return sjis;
}

std::string StoredKey(const std::string& utf8, const std::string& field) {
  std::string sjis;
  switch (Store(utf8, sjis)) {
    case TStored::NotShiftJis: throw std::runtime_error(field + ": " + texts::Texts().KeyNotShiftJis);
    case TStored::TooLong: throw std::runtime_error(field + ": " + texts::Texts().TooLong);
    case TStored::Fits: break;
  }
  return sjis;
}

}  // namespace tavrin
