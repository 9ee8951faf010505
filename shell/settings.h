// The program's settings file (Tavrin.ini): the hotkeys, whether to watch
// at start, the active entry and the language under [OPTION], the site's
// own keys under [CIPHER]. Values are the file's bytes, whatever the code
// page: the active entry is its stored (Shift-JIS) name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {

constexpr int kClearMin = 10;
constexpr int kClearMax = 600;

struct TSettings {
  // Hotkey shortcuts: virtual key in the low byte, 0x2000 Shift,
  // 0x4000 Ctrl, 0x8000 Alt.
  uint16_t Toggle = 0;
  uint16_t OneShot = 0;
  // UNDO: puts back the last copy replaced; absent, none.
  uint16_t Undo = 0;
  // CLIPVIEW: 0 watches from the start; any other value starts paused.
  bool WatchAtStart = false;
  // CLEARAFTER: seconds after which decrypted text leaves the clipboard
  // (kClearMin to kClearMax); absent or 0, never.
  int ClearAfter = 0;
  // TELL: after each replacement, 1 the tip, 2 a balloon says what was
  // done; absent or any other value, nothing.
  int Tell = 0;
  std::string PassId;
  // [LEFTALONE] PROGRAMS: file names of programs whose copies are left
  // alone in watch mode, UTF-8, joined by "|" (which no file name holds).
  std::vector<std::string> LeftAlone;

  bool operator==(const TSettings&) const = default;
};

TSettings ReadSettings(const std::string& iniName);
// One write. Throws EIniFileError when the file cannot be written, or could
// not be read at all (then it is left as it is).
void WriteSettings(const std::string& iniName, const TSettings& settings);
// LANGUAGE: "ja", "en", or empty for the system's.
std::string ReadLanguage(const std::string& iniName);
// The store key and the default key of [CIPHER], made the ones in use.
void UseCipherKeys(const std::string& iniName);

}  // namespace tavrin
