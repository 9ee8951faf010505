// Starting with Windows: the program's value under the user's Run key,
// with the user's own choice in Task Manager or Settings respected.
#pragma once

#include <string>

namespace tavrin {

enum class TStartState {
  Off,
  On,
  // The value names the program at another place (it was moved since).
  Moved,
  // The user turned it off in Task Manager or Settings: not overridden.
  OffByUser,
};

class TRunAtStart {
 public:
  // exeName: the program's full path (UTF-8).
  explicit TRunAtStart(std::string exeName) : FExeName(std::move(exeName)) {}
  TStartState State() const;
  // The program's quoted path written; throws with the user's words when
  // the registry refuses.
  void TurnOn() const;
  void TurnOff() const;

  // The value's name, under Run and under StartupApproved\Run.
  static constexpr wchar_t kValueName[] = L"KettrinLite";
  static constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  static constexpr wchar_t kApprovedKey[] =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

 private:
  std::string FExeName;
};

}  // namespace tavrin
