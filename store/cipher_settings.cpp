#include "cipher_settings.h"

#include <fstream>

#include "crypt/cipher_config.h"

namespace tavrin {
namespace {

// 14 printable characters. Store files written under one value open only
// under the same value, so it must never change.
const char kBuiltInStoreKey[] = "p4Ck#sT0re-Vn8";

std::string& StoreKeySlot() {
  static std::string key = kBuiltInStoreKey;
  return key;
}

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

const std::string& StoreKey() { return StoreKeySlot(); }

void SetStoreKey(const std::string& key) {
  StoreKeySlot() = key.empty() ? std::string(kBuiltInStoreKey) : key;
}

std::string ReadIniValue(const std::string& iniFileName, const std::string& section,
                         const std::string& key) {
  std::ifstream in(iniFileName, std::ios::binary);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      inSection = close != std::string::npos && SameText(Trim(line.substr(1, close - 1)), section);
      continue;
    }
    const size_t eq = line.find('=');
    if (!inSection || eq == std::string::npos || !SameText(Trim(line.substr(0, eq)), key)) continue;
    std::string value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return "";
}

void LoadCipherSettings(const std::string& iniFileName) {
  SetDefaultKey(ReadIniValue(iniFileName, "CIPHER", "DEFAULTKEY"));
  SetStoreKey(ReadIniValue(iniFileName, "CIPHER", "STOREKEY"));
}

}  // namespace tavrin
