// What the watch itself put on the clipboard last, and the copy that
// replaced: clipboard managers and synchronisers read the watch's result
// and serve it again (clipman through wl-copy, Diodon when it synchronises
// the selections), or race it with the copy it replaced. Taken for new
// copies, these would be turned back, and again, without end.
#pragma once

#include <chrono>
#include <string_view>

#include "system/secret.h"

namespace tavrin::cli {

// How soon after a result the copy it replaced, coming back, is another
// program racing the watch rather than a person copying it again.
constexpr std::chrono::milliseconds kEchoTime{3000};

enum class TOwnCopy {
  Fresh,    // a copy like any other
  Ours,     // our result served again: left as it is
  Restore,  // the copy just replaced, given back: serve the same result again
  Leave,    // the copy just replaced, given back again: left as copied
};

class TOwnText {
 public:
  // The text the watch serves now, and the copy it replaced (none when an
  // undo put that copy back).
  void Remember(std::string_view served, std::string_view replaced = {}) {
    FServed = TSecretString(served);
    FReplaced = TSecretString(replaced);
    FAt = std::chrono::steady_clock::now();
    FEchoes = 0;
  }
  // What a copy's text is to the watch. Our result is never processed
  // again, whoever serves it and however late: who serves it cannot be told
  // on every road, and a rule by time fails on a busy machine.
  TOwnCopy Judge(std::string_view text) {
    const auto since = std::chrono::steady_clock::now() - FAt;
    // Line ends another program rewrote (clipman drops carriage returns and
    // the last line end) leave it ours.
    if (!FServed.empty() && Same(FServed.View(), text)) return TOwnCopy::Ours;
    if (!FReplaced.empty() && Same(FReplaced.View(), text) && since < kEchoTime) {
      if (++FEchoes > 1) return TOwnCopy::Leave;
      FAt = std::chrono::steady_clock::now();  // the result is served anew from now
      return TOwnCopy::Restore;
    }
    return TOwnCopy::Fresh;
  }

 private:
  // The same text but for carriage returns and line ends at the end.
  static bool Same(std::string_view a, std::string_view b) {
    const auto trim = [](std::string_view s) {
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
      return s;
    };
    a = trim(a);
    b = trim(b);
    size_t i = 0, j = 0;
    for (;;) {
      while (i < a.size() && a[i] == '\r') ++i;
      while (j < b.size() && b[j] == '\r') ++j;
      if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
      if (a[i++] != b[j++]) return false;
    }
  }

  TSecretString FServed, FReplaced;
  std::chrono::steady_clock::time_point FAt;
  int FEchoes = 0;
};

}  // namespace tavrin::cli
