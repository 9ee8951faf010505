#include "cipher_settings.h"

#include "crypt/builtin_keys.h"
#include "store/inifile.h"

namespace tavrin {
namespace {

// 14 printable characters. Store files written under one value open only
// under the same value, so it must never change.
const char kBuiltInStoreKey[] = "p4Ck#sT0re-Vn8";

std::string& StoreKeySlot() {
  static std::string key = kBuiltInStoreKey;
  return key;
}

}  // namespace

const std::string& StoreKey() { return StoreKeySlot(); }

void SetStoreKey(const std::string& key) {
  StoreKeySlot() = key.empty() ? std::string(kBuiltInStoreKey) : key;
}

std::string ReadIniValue(const std::string& iniFileName, const std::string& section,
                         const std::string& key) {
  return TIniFile(iniFileName).ReadString(section, key, "");
}

void LoadCipherSettings(const std::string& iniFileName) {
  SetDefaultKey(ReadIniValue(iniFileName, "CIPHER", "DEFAULTKEY"));
  SetStoreKey(ReadIniValue(iniFileName, "CIPHER", "STOREKEY"));
}

}  // namespace tavrin
