// What a watch leaves as copied before it reads a copy's text, the same for
// the program and tavrin-cli watch, and the mark that makes a watcher's
// result known: two watchers on one clipboard must never feed each other.
// What the text itself becomes is the one transform's (text/transform.h,
// with Watching set). Portable.
#pragma once

namespace tavrin {

// The mark every watcher of ours puts beside its result: a registered
// clipboard format of this name on Windows, a target (X11) or a MIME type
// (Wayland) on Linux. Wine's X11 bridge carries it both ways.
inline constexpr char kWatcherResultMark[] = "application/x-tavrin-result";

// What a copy carries beside its text.
struct TCopyMarks {
  bool Private = false;        // its program asked monitors to leave it alone
  bool WatcherResult = false;  // a watcher's result: ours elsewhere, or the other road's
};

// Why a watch leaves the copy as copied unread, or nullptr when it reads
// it. deliberate: the one-shot hotkey or --once, which take every copy.
inline const char* LeftAloneBecause(const TCopyMarks& marks, bool deliberate) {
  if (deliberate) return nullptr;
  if (marks.Private) return "a copy marked private is left as it is";
  if (marks.WatcherResult) return "another watcher's result is left as it is";
  return nullptr;
}

}  // namespace tavrin
