// How tavrin-cli ends: its exit codes, and a failure with the words a
// person reads.
#pragma once

#include <string>

namespace tavrin::cli {

// Exit codes, as --help and the README list them.
constexpr int kDone = 0;
constexpr int kNotArmour = 1;  // not armour / no such entry / not under these keys / cut short / locked
constexpr int kError = 2;      // usage, file, encoding or I/O error
constexpr char kExitCodes[] =
    "Exit codes: 0 done; 1 not armour, not under these keys, cut short, no such entry, or a\n"
    "protected store that no slot opens; 2 usage, file, text encoding or input/output error.";

struct Failure {
  int code;
  std::string message;
};

// The system's words for an errno value.
std::string SystemReason(int error);
// The reason of a failed store file operation: an errno value, or on
// Windows a system error code.
std::string FileReason(int code);

}  // namespace tavrin::cli
