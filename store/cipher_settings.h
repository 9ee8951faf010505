// The settings file's CIPHER section (DEFAULTKEY, STOREKEY): what replaces
// the two built-in keys at start. Never written, shown or logged.
#pragma once

#include <string>

#include "crypt/builtin_keys.h"

namespace tavrin {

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
