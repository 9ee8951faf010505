// What every road of the clipboard watch shares: the transform each copy
// goes through, and the options a person gives.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "system/secret.h"

namespace tavrin::cli {

// What the transform made of a copy's text (UTF-8 both ways), or why it
// stays as copied.
struct TTransformed {
  TSecretString Text;  // a copy's text, or armour of it: wiped when it goes
  bool Private = false;  // decrypted: offered with the password-manager hint
  std::string Refused;   // the reason a person reads; empty: changed
  int Code = 0;          // with Refused, the exit code a one-shot run ends with
};

// deliberate: the one-shot run (--once), which may seal armour again.
using TTransform = std::function<TTransformed(TSecretString utf8, bool deliberate)>;

struct TWatchOptions {
  bool Paused = false;   // start paused; SIGUSR1 switches
  bool Once = false;     // process the clipboard as it is now, then end
  bool Verbose = false;  // every change told on standard error (never the text)
  int ClearAfter = 0;    // seconds decrypted text stays on the clipboard; 0: until the next copy
};

// Exit codes of a watch, as tavrin-cli's.
constexpr int kWatchDone = 0;
constexpr int kWatchNothing = 1;  // --once: no text to process, or it was refused
constexpr int kWatchError = 2;    // could not start: trying again mends nothing
constexpr int kWatchLost =
    3;  // the display or compositor went away: a new session may bring it back

// The largest copy the watch reads, checked as the copy arrives: a larger
// one stays as copied. Ten times the largest text a person copies by hand,
// and far below what would strain the memory of a desktop.
constexpr size_t kCopyLimit = size_t{64} << 20;

// The seconds --clear-after takes, as the Windows program's CLEARAFTER.
constexpr int kClearAfterMin = 10;
constexpr int kClearAfterMax = 600;

// How a read of a copy ended.
enum class TRead {
  Whole,       // the copy's text is read
  Failed,      // its program gave no such text, or stopped
  TooLarge,    // past kCopyLimit: the rest is never read
  Superseded,  // a newer copy came meanwhile: that one is read instead
  Ended,       // the watch was told to end
};

// One line on standard error.
void Tell(const std::string& line);

// A copy's text, read: what the transform makes of it, or nothing, with
// code the exit code a one-shot run ends with. An empty copy is left as it
// is (told when verbose), one the transform refuses is told.
std::optional<TTransformed> TransformCopy(const TTransform& transform, TSecretString text, bool deliberate, bool verbose,
                                          int& code);

// What a replacement is told as when verbose: sizes, never the text.
std::string ReplacementWords(size_t read, size_t made, bool decrypted);

// A copy that could not be read, in the words the user is told.
std::string UnreadCopyWords(const std::string& why);

// A read that did not end whole, told as the user is told it (a newer copy
// only when verbose, the end not at all); the code a one-shot run ends with.
int TellUnread(TRead how, const std::string& why, bool verbose);

// A copy whose text is what the watch serves itself, given back by another
// program (a clipboard manager, a synchroniser): in the words told when verbose.
std::string OwnResultWords();
// The copy the watch just replaced, given back by another program: the
// result served again (told when verbose), or, the second time, left.
std::string EchoWords(bool restored);

}  // namespace tavrin::cli
