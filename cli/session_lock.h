// One watch a session: two would turn each other's results back and forth.
// The lock is a file lock beside the compositor's socket, named by the
// socket's resolved path, so that every spelling of WAYLAND_DISPLAY meets
// the same lock.
#pragma once

#include <optional>
#include <string>

namespace tavrin::cli {

// The compositor's socket as one absolute path without links: WAYLAND_DISPLAY
// is a name in XDG_RUNTIME_DIR or a path of its own. Empty when it cannot
// be told.
std::string WaylandSocketPath(const std::string& display);

class TSessionLock {
 public:
  // Taken, or nothing when another watch holds it; a lock that cannot be
  // made (a folder we may not write) locks nothing out and is taken.
  static std::optional<TSessionLock> Take(const std::string& socketPath);
  TSessionLock(TSessionLock&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
  TSessionLock& operator=(TSessionLock&&) = delete;
  TSessionLock(const TSessionLock&) = delete;
  ~TSessionLock();

 private:
  explicit TSessionLock(int fd) : FFd(fd) {}
  int FFd;
};

}  // namespace tavrin::cli
