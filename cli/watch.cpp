// What every road of the clipboard watch does the same way once a copy is read.
#include "cli/watch.h"

#include <iostream>
#include <utility>

namespace tavrin::cli {

void Tell(const std::string& line) { std::cerr << "tavrin-cli: " << line << '\n'; }

std::optional<TTransformed> TransformCopy(const TTransform& transform, std::string text, bool verbose, int& code) {
  if (text.empty()) {
    if (verbose) Tell("an empty copy is left as it is");
    code = kWatchNothing;
    return std::nullopt;
  }
  TTransformed result = transform(std::move(text));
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

}  // namespace tavrin::cli
