// A settings file through the Windows profile functions.
#pragma once

#include <stdexcept>
#include <string>

namespace tavrin::ui {

class EIniFileError : public std::runtime_error {
 public:
  EIniFileError(const std::string& fileName, unsigned long errorCode)
      : std::runtime_error("cannot write " + fileName), FileName(fileName), ErrorCode(errorCode) {}
  std::string FileName;
  unsigned long ErrorCode;  // the system's
};

class TIniFile {
 public:
  explicit TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& fallback) const;
  // Decimal with a sign, or hexadecimal after "$" or "0x"; blanks before it
  // are skipped; anything else gives the fallback.
  int ReadInteger(const std::string& section, const std::string& key, int fallback) const;
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);

 private:
  std::string FFileName;
};

// The integer forms of the settings file; false when text is none of them.
bool ParseIniInteger(const std::string& text, int& value);

}  // namespace tavrin::ui
