/*
 * Reads, writes and deletes the program's value under the current user's Run key. State compares
 * the program named there with this one's path, after checking the separate approval value; TurnOn
 * and TurnOff change only the Run value, so a user's refusal outlasts TurnOn. Registry failures
 * while changing it are thrown as FileReport texts, while a failed read counts as no value.
 */
#include "shell/run_at_start.h"

#include <windows.h>

#include <stdexcept>
#include <vector>

#include "shell/reports.h"
#include "system/utf16.h"
#include "ui/texts.h"

namespace tavrin {

namespace {

// An open registry key, closed when it goes.
class TRegKey {
 public:
  TRegKey() = default;
  ~TRegKey() {
    if (FKey) RegCloseKey(FKey);
  }
  // A copy would close the same handle twice.
  TRegKey(const TRegKey&) = delete;
  TRegKey& operator=(const TRegKey&) = delete;
  // For one open call per object: a second would overwrite the first handle without closing it.
  HKEY* Out() { return &FKey; }
  HKEY Get() const { return FKey; }

 private:
  HKEY FKey = nullptr;
};

// A value's bytes, or false when it is not there.
bool ReadValue(const wchar_t* key, std::vector<BYTE>& data, DWORD& type) {
  TRegKey h;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, h.Out()) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  // The first call asks only for the size, the second reads. A value that grew in between fails
  // the second call and counts as not there.
  LONG rc = RegQueryValueExW(h.Get(), TRunAtStart::kValueName, nullptr, &type, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    data.assign(size, 0);
    rc = RegQueryValueExW(h.Get(), TRunAtStart::kValueName, nullptr, &type, data.data(), &size);
    data.resize(size);
  }
  return rc == ERROR_SUCCESS;
}

// The program a Run value starts: its path without quotes or arguments.
std::wstring ProgramOfCommand(std::wstring command) {
  if (!command.empty() && command[0] == L'"') {
    const size_t close = command.find(L'"', 1);
    // For "C:\A B\x.exe" /s the closing quote is at 13, so 12 characters from 1 are the path.
    // Without a closing quote the rest is taken.
    return command.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
  }
  // For C:\x.exe /s the match is at 4 and the first 8 characters are kept. With no match the whole
  // command is the path.
  const size_t exe = command.find(L".exe ");
  return exe == std::wstring::npos ? command : command.substr(0, exe + 4);
}

std::runtime_error RegistryError(LONG code) {
  return std::runtime_error(FileReport(texts::Texts().StartupFailed,
                                       "HKEY_CURRENT_USER\\" + Utf8OfWide(TRunAtStart::kRunKey), static_cast<int>(code)));
}

}  // namespace

TStartState TRunAtStart::State() const {
  std::vector<BYTE> data;
  DWORD type = 0;
  // With no text value under Run the answer is Off, and the approval value is not looked at.
  if (!ReadValue(kRunKey, data, type) || (type != REG_SZ && type != REG_EXPAND_SZ)) return TStartState::Off;
  // Task Manager and Settings keep the user's choice beside the value: an
  // odd first byte is off.
  std::vector<BYTE> approved;
  DWORD approvedType = 0;
  if (ReadValue(kApprovedKey, approved, approvedType) && !approved.empty() && (approved[0] & 1) != 0)
    return TStartState::OffByUser;
  std::wstring command(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  // Registry text may come with or without its terminating null; cutting at the first null makes
  // the lengths compared below right in both cases.
  command.resize(wcsnlen(command.c_str(), command.size()));
  const std::wstring program = ProgramOfCommand(command), own = WideOfUtf8(FExeName);
  // TRUE ignores case, so a path differing only in case is still this program.
  const bool same = CompareStringOrdinal(program.c_str(), static_cast<int>(program.size()), own.c_str(),
                                         static_cast<int>(own.size()), TRUE) == CSTR_EQUAL;
  return same ? TStartState::On : TStartState::Moved;
}

void TRunAtStart::TurnOn() const {
  // Quoted: a path with spaces starts this program and nothing else.
  const std::wstring command = L"\"" + WideOfUtf8(FExeName) + L"\"";
  TRegKey h;
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, h.Out(), nullptr);
  if (rc != ERROR_SUCCESS) throw RegistryError(rc);
  // Replaces a value already there, which also mends a Moved one. The size is in bytes and counts
  // the terminating null.
  rc = RegSetValueExW(h.Get(), kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                      static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  if (rc != ERROR_SUCCESS) throw RegistryError(rc);
}

void TRunAtStart::TurnOff() const {
  TRegKey h;
  LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, h.Out());
  // A missing key, like a missing value below, means it is off already, so turning off twice is no
  // error.
  if (rc == ERROR_FILE_NOT_FOUND) return;
  if (rc != ERROR_SUCCESS) throw RegistryError(rc);
  rc = RegDeleteValueW(h.Get(), kValueName);
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) throw RegistryError(rc);
}

}  // namespace tavrin
