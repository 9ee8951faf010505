// The settings file's CIPHER section, read at start.
#include "store/cipher_settings.h"

#include "store/inifile.h"

namespace tavrin {

std::string ReadIniValue(const std::string& iniFileName, const std::string& section,
                         const std::string& key) {
  return TIniFile(iniFileName).ReadString(section, key, "");
}

void LoadCipherSettings(const std::string& iniFileName) {
  SetDefaultKey(ReadIniValue(iniFileName, "CIPHER", "DEFAULTKEY"));
  SetStoreKey(ReadIniValue(iniFileName, "CIPHER", "STOREKEY"));
}

}  // namespace tavrin
