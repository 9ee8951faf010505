// The system's dialogs that choose a file to open or to save.
#pragma once

#include <windows.h>

#include <string>

namespace tavrin {

// The chosen file, or empty when cancelled. filterText is the design's
// "description|pattern|..."; a file to save gets defaultExt when typed
// without one, and overwriting asks first.
std::string ChooseFileToOpen(HWND owner, const std::string& filterText);
std::string ChooseFileToSave(HWND owner, const std::string& filterText, const wchar_t* defaultExt);

}  // namespace tavrin
