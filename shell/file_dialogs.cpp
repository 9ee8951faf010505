/*
 * Runs the system's open and save dialogs through one function, which turns the design's filter
 * into Windows' form and gives the choice back as UTF-8.
 */
#include "shell/file_dialogs.h"

#include <commdlg.h>

#include "system/utf16.h"

namespace tavrin {

namespace {

std::string Choose(HWND owner, const std::string& filterText, const wchar_t* defaultExt, bool save) {
  // With the zero separators Windows wants.
  std::wstring filter = WideOfUtf8(filterText);
  for (wchar_t& c : filter)
    if (c == L'|') c = L'\0';
  // With the terminator c_str() adds, this makes the two zeros that end the list: "Text|*.txt"
  // becomes Text, zero, *.txt, zero, zero.
  filter += L'\0';
  std::wstring file(32768, L'\0');  // a long path too
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrDefExt = defaultExt;
  ofn.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER |
              (save ? OFN_OVERWRITEPROMPT | OFN_NOREADONLYRETURN : 0);
  if (!(save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn))) return {};
  // Cut at the first zero, as the buffer keeps its full 32768 characters.
  return Utf8OfWide(file.c_str(), wcslen(file.c_str()));
}

}  // namespace

std::string ChooseFileToOpen(HWND owner, const std::string& filterText) {
  return Choose(owner, filterText, nullptr, false);
}

std::string ChooseFileToSave(HWND owner, const std::string& filterText, const wchar_t* defaultExt) {
  return Choose(owner, filterText, defaultExt, true);
}

}  // namespace tavrin
