// What every road of the clipboard watch shares: the transform each copy
// goes through, and the options a person gives.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace tavrin::cli {

// What the transform made of a copy's text (UTF-8 both ways).
struct TTransformed {
  std::string Text;
  bool Private = false;  // decrypted: offered with the password-manager hint
};

// A copy the transform will not change, with the reason a person reads and
// the exit code the one-shot run ends with.
struct ECopyRefused : std::runtime_error {
  ECopyRefused(int code, const std::string& reason) : std::runtime_error(reason), Code(code) {}
  int Code;
};

using TTransform = std::function<TTransformed(std::string utf8)>;

struct TWatchOptions {
  bool Paused = false;   // start paused; SIGUSR1 switches
  bool Once = false;     // process the clipboard as it is now, then end
  bool Verbose = false;  // every change told on standard error (never the text)
};

}  // namespace tavrin::cli
