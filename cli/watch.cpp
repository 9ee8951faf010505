// What every road of the clipboard watch does the same way once a copy is read.
#include "cli/watch.h"

#include <iostream>
#include <utility>

namespace tavrin::cli {

// A whole read goes on to TransformCopy and one that fell short to TellUnread; both report through
// Tell and give the one-shot run's exit code when nothing comes of the copy. The remaining
// functions only build sentences, from sizes, a reason or a flag, so no copy's text reaches
// standard error through them.
void Tell(const std::string& line) { std::cerr << "tavrin-cli: " << line << '\n'; }

// code is written only when nothing is returned; after a change it keeps the caller's value.
std::optional<TTransformed> TransformCopy(const TTransform& transform, TSecretString text, bool deliberate, bool verbose,
                                          int& code) {
  if (text.empty()) {
    if (verbose) Tell("an empty copy is left as it is");
    code = kWatchNothing;
    return std::nullopt;
  }
  // text is moved from here on, so the empty check has to come first.
  TTransformed result = transform(std::move(text), deliberate);
  if (result.Refused.empty()) return result;
  Tell("a copy stays as copied: " + result.Refused);
  code = result.Code;
  return std::nullopt;
}

std::string ReplacementWords(size_t read, size_t made, bool decrypted) {
  return decrypted ? "armour of " + std::to_string(read) + " bytes became its text (" + std::to_string(made) +
                         " bytes), marked private"
                   : "a copy of " + std::to_string(read) + " bytes became armour (" + std::to_string(made) +
                         " bytes)";
}

std::string UnreadCopyWords(const std::string& why) {
  return "a copy could not be read: " + why + "; it stays as copied (copy it again to try once more)";
}

int TellUnread(TRead how, const std::string& why, bool verbose) {
  switch (how) {
    case TRead::TooLarge:
      // The shift turns bytes into MiB: 64 << 20 bytes is told as 64, in step with kCopyLimit if
      // that changes.
      Tell("a copy stays as copied: it is larger than the " + std::to_string(kCopyLimit >> 20) +
           " MiB a copy may have for the watch");
      return kWatchNothing;
    case TRead::Superseded:
      if (verbose) Tell("a newer copy came while one was read; the newer one is read instead");
      return kWatchNothing;
    case TRead::Failed:
      Tell(UnreadCopyWords(why));
      return kWatchError;
    case TRead::Ended:
    case TRead::Whole:
      break;
  }
  // Ended and Whole arrive here without a word told, and share the error code with Failed.
  return kWatchError;
}

std::string EchoWords(bool restored) {
  return restored
             ? "another program gave back the copy the watch had just replaced; its result is "
               "served again"
             : "another program keeps giving back the copy the watch replaced; it stays as copied";
}

std::string OwnResultWords() {
  return "the watch's own result, served again by another program, is left as it is";
}

}  // namespace tavrin::cli
