// What every road of the clipboard watch shares: the transform each copy
// goes through, and the options a person gives.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tavrin::cli {

// What the transform made of a copy's text (UTF-8 both ways), or why it
// stays as copied.
struct TTransformed {
  std::string Text;
  bool Private = false;  // decrypted: offered with the password-manager hint
  std::string Refused;   // the reason a person reads; empty: changed
  int Code = 0;          // with Refused, the exit code a one-shot run ends with
};

using TTransform = std::function<TTransformed(std::string utf8)>;

struct TWatchOptions {
  bool Paused = false;   // start paused; SIGUSR1 switches
  bool Once = false;     // process the clipboard as it is now, then end
  bool Verbose = false;  // every change told on standard error (never the text)
};

// Exit codes of a watch, as tavrin-cli's.
constexpr int kWatchDone = 0;
constexpr int kWatchNothing = 1;  // --once: no text to process, or it was refused
constexpr int kWatchError = 2;

// One line on standard error.
void Tell(const std::string& line);

// A copy's text, read: what the transform makes of it, or nothing, with
// code the exit code a one-shot run ends with. An empty copy is left as it
// is (told when verbose), one the transform refuses is told.
std::optional<TTransformed> TransformCopy(const TTransform& transform, std::string text, bool verbose, int& code);

// What a replacement is told as when verbose: sizes, never the text.
std::string ReplacementWords(size_t read, size_t made, bool decrypted);

// A copy that could not be read, in the words the user is told.
std::string UnreadCopyWords(const std::string& why);

}  // namespace tavrin::cli
