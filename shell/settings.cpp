/*
 * Carries the settings between the ini file and TSettings, and reads the language and cipher keys
 * on their own. Reading gives each missing key a default; writing always sets the four basic keys
 * and sets the others only through SetOptional.
 */
#include "shell/settings.h"

#include <algorithm>

#include "crypt/builtin_keys.h"
#include "store/cipher_settings.h"
#include "store/inifile.h"

namespace tavrin {

namespace {

// A key added in a later version is written once it differs from its
// default or is there already: the file of a user who never set it stays
// byte for byte as it was.
void SetOptional(TIniFile& ini, const char* section, const char* key, const std::string& value,
                 const std::string& fallback) {
  // The odd fallback tells a missing key from one that is there but empty. A key already there is
  // updated even when the value returns to its default.
  if (value != fallback || ini.ReadString(section, key, "\x01") != "\x01") ini.SetString(section, key, value);
}

}  // namespace

TSettings ReadSettings(const std::string& iniName) {
  TIniFile ini(iniName);
  TSettings s;
  // Keeps the virtual key and the Shift, Ctrl and Alt bits and drops the rest: 0x6141 becomes
  // 0x6041.
  s.Toggle = static_cast<uint16_t>(ini.ReadInteger("OPTION", "TOGGLE", 0) & 0xE0FF);
  s.OneShot = static_cast<uint16_t>(ini.ReadInteger("OPTION", "ONECE", 0) & 0xE0FF);
  s.Undo = static_cast<uint16_t>(ini.ReadInteger("OPTION", "UNDO", 0) & 0xE0FF);
  s.WatchAtStart = ini.ReadInteger("OPTION", "CLIPVIEW", 1) == 0;
  s.PassId = ini.ReadString("OPTION", "PASSID", "");
  // Taken as it stands in the file; LoadSettings checks the range and warns.
  s.ClearAfter = ini.ReadInteger("OPTION", "CLEARAFTER", 0);
  s.Tell = ini.ReadInteger("OPTION", "TELL", 0);
  const std::string programs = ini.ReadString("LEFTALONE", "PROGRAMS", "");
  for (size_t start = 0; start < programs.size();) {
    // The last name has no bar after it, so the end of the text stands in. In a.exe||b.exe the
    // bars are at 5 and 6; the empty piece between them is skipped.
    const size_t bar = std::min(programs.find('|', start), programs.size());
    if (bar > start) s.LeftAlone.push_back(programs.substr(start, bar - start));
    start = bar + 1;
  }
  return s;
}

void WriteSettings(const std::string& iniName, const TSettings& s) {
  TIniFile ini(iniName);
  ini.SetString("OPTION", "TOGGLE", std::to_string(s.Toggle));
  ini.SetString("OPTION", "ONECE", std::to_string(s.OneShot));
  ini.SetString("OPTION", "CLIPVIEW", s.WatchAtStart ? "0" : "1");
  ini.SetString("OPTION", "PASSID", s.PassId);
  SetOptional(ini, "OPTION", "UNDO", std::to_string(s.Undo), "0");
  SetOptional(ini, "OPTION", "CLEARAFTER", std::to_string(s.ClearAfter), "0");
  SetOptional(ini, "OPTION", "TELL", std::to_string(s.Tell), "0");
  std::string programs;
  for (const std::string& name : s.LeftAlone) programs += (programs.empty() ? "" : "|") + name;
  // An emptied list still overwrites a PROGRAMS key in the file, so removed names do not come
  // back.
  SetOptional(ini, "LEFTALONE", "PROGRAMS", programs, "");
  ini.Flush();  // one write
}

std::string ReadLanguage(const std::string& iniName) { return TIniFile(iniName).ReadString("OPTION", "LANGUAGE", ""); }

// Both setters are called each time, with an empty string for a key the file lacks.
void UseCipherKeys(const std::string& iniName) {
  TIniFile ini(iniName);
  SetDefaultKey(ini.ReadString("CIPHER", "DEFAULTKEY", ""));
  SetStoreKey(ini.ReadString("CIPHER", "STOREKEY", ""));
}

}  // namespace tavrin
