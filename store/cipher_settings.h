// The two fixed keys: built in, replaceable from the settings file's CIPHER
// section (DEFAULTKEY, STOREKEY) at start. Never written, shown or logged.
#pragma once

#include <string>

namespace tavrin {

// The key store files are encrypted under.
const std::string& StoreKey();
// An empty value restores the built-in key.
void SetStoreKey(const std::string& key);

// Reads CIPHER/DEFAULTKEY and CIPHER/STOREKEY from an INI file (absent or
// empty: the built-in values) and installs them. A missing file is no error.
void LoadCipherSettings(const std::string& iniFileName);

// A value of an INI file as the Windows profile functions read it: section
// and key matched without letter case, blanks around the value and one
// pair of surrounding quotes removed. Empty when the file, section or key
// is missing.
std::string ReadIniValue(const std::string& iniFileName, const std::string& section,
                         const std::string& key);

}  // namespace tavrin
