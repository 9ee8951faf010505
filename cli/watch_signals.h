// The signals a watch acts on reach its loop through a pipe. SIGUSR1 and
// SIGUSR2 are caught from the first instruction of main: one sent the
// moment the watch starts (a desktop shortcut, systemctl reload) must not
// be the default's end of the program.
#pragma once

#include <string>

namespace tavrin::cli {

// Catches SIGUSR1 and SIGUSR2 for the whole run; first thing in main.
void CatchEarlySignals();
// Catches the signals that end a watch too (SIGINT, SIGTERM, SIGHUP), and
// lets a paste that closes its pipe early (SIGPIPE) pass: when a watch starts.
void CatchWatchSignals();
// The pipe's end to wait on, and the signals caught since the last call.
int SignalFd();
std::string TakeSignals();

}  // namespace tavrin::cli
