/*
 * Finds the file name of the process behind a window and searches a list for it entry by entry. A
 * failed lookup gives an empty name, which LeftAloneCopy and ListedProgram treat in opposite ways.
 */
#include "shell/owner_program.h"

#include "system/handles_win32.h"
#include "system/utf16.h"
#include "system/late_bound.h"
#include "ui/texts.h"

namespace tavrin {

namespace {

using TQueryImageName = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);

}  // namespace

std::string ProgramOfWindow(HWND window) {
  DWORD process = 0;
  if (!window || !GetWindowThreadProcessId(window, &process) || process == 0) return {};
  // Resolved once and kept for later calls, a null result included.
  static const auto query = ui::LateBound<TQueryImageName>(L"kernel32.dll", "QueryFullProcessImageNameW");
  if (!query) return {};
  // The least right that tells the name: another user's program too.
  const win32::TKernelObject handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
  if (!handle) return {};
  std::wstring path(32768, L'\0');
  // Passed in as the buffer's capacity, returned as the length without the terminator, so the
  // resize below cuts the unused tail.
  DWORD size = static_cast<DWORD>(path.size());
  if (!query(handle.Get(), 0, path.data(), &size)) return {};
  path.resize(size);
  const size_t slash = path.find_last_of(L"\\/");
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  return Utf8OfWide(name.c_str(), name.size());
}

bool SameFileName(const std::string& a, const std::string& b) {
  const std::wstring wa = WideOfUtf8(a), wb = WideOfUtf8(b);
  // Ordinal, so the user's locale has no effect: "code.EXE" equals "Code.exe". A failed comparison
  // returns 0 and counts as different.
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()),
                              TRUE) == CSTR_EQUAL;
}

bool LeftAloneCopy(const std::vector<std::string>& list, const std::string& program) {
  // Must precede the empty-name test, or nameless programs would match an empty list.
  if (list.empty()) return false;
  return program.empty() || ListedProgram(list, program);
}

bool ListedProgram(const std::vector<std::string>& list, const std::string& name) {
  if (name.empty()) return false;
  for (const std::string& listed : list)
    if (SameFileName(listed, name)) return true;
  return false;
}

std::string ProgramNameError(const std::string& name) {
  // Catches the empty string too; "a b.exe" passes.
  if (name.find_first_not_of(" \t") == std::string::npos) return texts::Texts().ProgramBlank;
  // A file name only: a path or a pattern would never match an owner.
  if (name.find_first_of("\\/:*?\"<>|") != std::string::npos)
    return std::string(texts::Texts().ProgramNotName) + "\r\n" + name;
  return {};
}

}  // namespace tavrin
