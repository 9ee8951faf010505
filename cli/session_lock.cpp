// The watch's lock of a session, keyed on the compositor's socket.
#include "cli/session_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tavrin::cli {

// Resolves a display name to its socket's real path, then holds an exclusive flock on a file
// beside that socket. The path is empty when the name, XDG_RUNTIME_DIR or the file itself is
// missing, and Take then returns a lock with descriptor -1, which holds nothing. A real lock lasts
// until the destructor closes its descriptor.
std::string WaylandSocketPath(const std::string& display) {
  std::string path = display;
  if (path.empty()) return {};
  if (path.front() != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    path = std::string(runtime) + "/" + path;
  }
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                             &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

std::optional<TSessionLock> TSessionLock::Take(const std::string& socketPath) {
  if (socketPath.empty()) return TSessionLock(-1);
  // Beside the socket, where the session's own programs may write.
  const size_t slash = socketPath.rfind('/');
  // For example, /run/user/1000/wayland-0 is locked through
  // /run/user/1000/tavrin-watch_run_user_1000_wayland-0.lock.
  std::string name = socketPath;
  std::replace(name.begin(), name.end(), '/', '_');
  const std::string lock = socketPath.substr(0, slash) + "/tavrin-watch" + name + ".lock";
  const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return TSessionLock(-1);
  // LOCK_NB makes a second watch get nullopt at once instead of waiting for the first to end.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return std::nullopt;
  }
  return TSessionLock(fd);
}

TSessionLock::~TSessionLock() {
  if (FFd >= 0) close(FFd);
}

}  // namespace tavrin::cli
