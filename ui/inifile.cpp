/*
 * Reads and writes string and integer settings through the Windows profile calls, passing the
 * file's name each time. Integers travel as text: ReadInteger goes through ReadString and
 * ParseIniInteger, WriteInteger through WriteString. A failed write throws an EIniFileError.
 */
#include "inifile.h"

#include <windows.h>

#include <climits>
#include <vector>

namespace tavrin::ui {

bool ParseIniInteger(const std::string& text, int& value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    // The limit below is tested after each digit, so v cannot overflow however long the text is.
    v = v * base + digit;
    // Hexadecimal may spell a negative number through its top bit.
    if (v > (base == 16 ? 0xFFFFFFFFLL : static_cast<long long>(INT_MAX) + 1)) return false;
  }
  // Unsigned digits are taken as a bit pattern, so $FFFFFFFF gives -1. After a minus sign they are
  // a magnitude: -$10 gives -16.
  if (base == 16 && !negative) {
    value = static_cast<int>(static_cast<unsigned int>(v));
    return true;
  }
  if (negative) v = -v;
  // The digit loop lets 2147483648 through so that -2147483648 can be read; without the sign it is
  // refused here.
  if (v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& fallback) const {
  // Room for 2047 characters and the closing zero; the profile call cuts a longer value to fit.
  std::vector<char> buffer(2048);
  GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer.data(),
                           static_cast<DWORD>(buffer.size()), FFileName.c_str());
  return buffer.data();
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int fallback) const {
  int value;
  // A failed parse leaves value unset, and then it is not read.
  return ParseIniInteger(ReadString(section, key, ""), value) ? value : fallback;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  if (!WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), FFileName.c_str()))
    throw EIniFileError(FFileName, GetLastError());
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

}  // namespace tavrin::ui
