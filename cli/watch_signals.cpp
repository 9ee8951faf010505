// The signal pipe of the watch: the handler only writes the signal's number.
#include "cli/watch_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace tavrin::cli {
namespace {

int gPipe[2] = {-1, -1};

void OnSignal(int sig) {
  const char c = static_cast<char>(sig);
  [[maybe_unused]] const ssize_t n = write(gPipe[1], &c, 1);
}

void Catch(std::initializer_list<int> signals) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : signals) sigaction(sig, &action, nullptr);
}

}  // namespace

void CatchEarlySignals() {
  // Without a pipe the signals keep their defaults: nothing could hear them.
  if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  Catch({SIGUSR1, SIGUSR2});
}

void CatchWatchSignals() {
  if (gPipe[0] < 0) CatchEarlySignals();
  Catch({SIGINT, SIGTERM, SIGHUP});
  signal(SIGPIPE, SIG_IGN);
}

int SignalFd() { return gPipe[0]; }

std::string TakeSignals() {
  std::string caught;
  char buffer[64];
  ssize_t n;
  while (gPipe[0] >= 0 && (n = read(gPipe[0], buffer, sizeof buffer)) > 0)
    caught.append(buffer, static_cast<size_t>(n));
  return caught;
}

}  // namespace tavrin::cli
