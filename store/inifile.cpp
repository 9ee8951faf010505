/*
 * Keeps a settings file in memory as a list of lines, and finds, reads and replaces values in it
 * by section and key. The constructor reads and splits the file once; later reads look only at
 * those lines. Find does the searching for reads and writes alike, giving either the key's line or
 * the place where a new one belongs. A write changes the lines first and reaches the disk only
 * through Flush, which rebuilds the whole text. A failed read leaves its code in FReadError, and
 * that blocks Flush for as long as the object lives.
 */
#include "inifile.h"

#include <climits>
#include <cstdint>
#include <utility>

#include "system/platform.h"
#include "text/encodings/text_bytes.h"

namespace tavrin {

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
  // A sign or prefix with no digit after it is refused here, and so is empty text, which is what
  // ReadInteger passes for a missing key.
  if (i >= text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    // The limit is tested after every digit, so v stays far inside long long however long the text
    // is. Decimal lets 2147483648 through here because "-2147483648" needs it; the range check
    // after the loop refuses it without the sign.
    v = v * base + digit;
    // Hexadecimal may spell a negative number through its top bit.
    if (v > (base == 16 ? 0xFFFFFFFFLL : static_cast<long long>(INT_MAX) + 1)) return false;
  }
  // "$FFFFFFFF" becomes -1 here, while a signed "-$10" goes on below and gives -16.
  if (base == 16 && !negative) {
    value = static_cast<int>(static_cast<unsigned int>(v));
    return true;
  }
  if (negative) v = -v;
  if (v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

namespace {

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// The section a line opens, or nothing when it opens none.
bool SectionOf(const std::string& line, std::string& name) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] != '[') return false;
  const size_t close = t.find(']');
  // Without a closing bracket the rest of the line is the name, so "[main" opens "main"; text
  // after a bracket is ignored.
  name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {
  std::vector<uint8_t> bytes;
  try {
    if (FileExists(FFileName)) bytes = ReadStoreFile(FFileName, false, kSettingsFileMost);
  } catch (const EInOutError& e) {
    bytes.clear();  // unreadable: as missing, the defaults apply
    // The code must not be 0 here, or Flush would take the read for a good one.
    FReadError = e.ErrorCode != 0 ? e.ErrorCode : -1;
  }
  std::string line;
  for (const uint8_t b : bytes) {
    if (b == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      FLines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(b);
    }
  }
  if (!line.empty()) FLines.push_back(line);
}

long TIniFile::Find(const std::string& section, const std::string& key, long& end) const {
  bool inSection = false;
  end = -1;
  for (size_t i = 0; i < FLines.size(); ++i) {
    std::string name;
    if (SectionOf(FLines[i], name)) {
      inSection = SameText(name, section);
      // The header counts as the section's last line so far, so a key new to an empty section
      // lands right below it.
      if (inSection) end = static_cast<long>(i);
      continue;
    }
    if (!inSection) continue;
    const std::string t = Trim(FLines[i]);
    if (t.empty() || t[0] == ';') continue;
    // Blank lines and comments do not move end: with "[A]", "x=1", "", "[B]" it stays at 1, and a
    // new key goes above the blank line.
    end = static_cast<long>(i);
    const size_t eq = t.find('=');
    if (eq != std::string::npos && SameText(Trim(t.substr(0, eq)), key)) return static_cast<long>(i);
  }
  return -1;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& fallback) const {
  long end;
  const long at = Find(section, key, end);
  if (at < 0) return fallback;
  const std::string& line = FLines[static_cast<size_t>(at)];
  // Find returns only lines that hold '=', and the first one splits the line, so "k=a=b" reads as
  // "a=b".
  std::string value = Trim(line.substr(line.find('=') + 1));
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    value = value.substr(1, value.size() - 2);
  return value;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int fallback) const {
  int value;
  return ParseIniInteger(ReadString(section, key, ""), value) ? value : fallback;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  SetString(section, key, value);
  Flush();
}

void TIniFile::SetString(const std::string& section, const std::string& key, const std::string& value) {
  long end;
  const long at = Find(section, key, end);
  const std::string line = key + "=" + value;
  if (at >= 0) {
    // The whole line is replaced, so the key takes the caller's spelling and blanks around the old
    // '=' go.
    FLines[static_cast<size_t>(at)] = line;
  } else if (end >= 0) {
    FLines.insert(FLines.begin() + end + 1, line);
  } else {
    FLines.push_back("[" + section + "]");
    FLines.push_back(line);
  }
}

void TIniFile::Flush() {
  // Written from a failed read, the file would keep only what we set.
  if (FReadError != 0) throw EIniFileError(FFileName, FReadError);
  std::string bytes;
  for (const std::string& l : FLines) bytes += l + "\r\n";
  if (bytes.size() > kSettingsFileMost) throw EIniFileError(FFileName, kFileTooLargeCode);
  try {
    WriteFileReplacing(FFileName, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  } catch (const EInOutError& e) {
    throw EIniFileError(FFileName, e.ErrorCode);
  }
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

}  // namespace tavrin
