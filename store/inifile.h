// The settings file, read and written as bytes: values keep their bytes
// (an entry name stays Shift-JIS) whatever the system's code page, and the
// file's path may hold any character. Portable.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin {

class EIniFileError : public std::runtime_error {
 public:
  EIniFileError(const std::string& fileName, int errorCode)
      : std::runtime_error("cannot write " + fileName), FileName(fileName), ErrorCode(errorCode) {}
  std::string FileName;
  int ErrorCode;  // the system's
};

// The most a settings file may hold: 1 MiB, far beyond any the program
// writes. A larger one reads as unreadable (ReadError, never written
// over), and a write that would make one is refused.
constexpr size_t kSettingsFileMost = 1u << 20;

// As the profile functions of Windows read and write it: sections and keys
// matched without letter case, blanks around a value and one pair of
// quotes removed; a written key replaces the value in place, or goes at the
// end of its section, a new section at the end of the file, lines ending
// in CR LF. Each write rewrites the file through a safe replace, keeping
// every section and key it does not change.
class TIniFile {
 public:
  // A missing or unreadable file reads as empty; one that could not be read
  // is never written (it would lose what it holds).
  explicit TIniFile(std::string fileName);
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& fallback) const;
  // Decimal with a sign, or hexadecimal after "$" or "0x"; blanks before it
  // are skipped; anything else gives the fallback.
  int ReadInteger(const std::string& section, const std::string& key, int fallback) const;
  // Throws EIniFileError when the file cannot be written, or could not be
  // read.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  // Several values, then one write (Flush).
  void SetString(const std::string& section, const std::string& key, const std::string& value);
  void Flush();
  // The system's error code of a file that exists but could not be read.
  int ReadError() const { return FReadError; }

 private:
  // The line of key in section, or -1; the section's last line in end.
  long Find(const std::string& section, const std::string& key, long& end) const;

  std::string FFileName;
  std::vector<std::string> FLines;  // without their line ends
  int FReadError = 0;
};

// The integer forms of the settings file; false when text is none of them.
bool ParseIniInteger(const std::string& text, int& value);

}  // namespace tavrin
