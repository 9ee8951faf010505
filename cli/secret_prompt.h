// A secret typed at the terminal.
#pragma once

#include <string>

#include "system/secret.h"

namespace tavrin::cli {

// A line from the terminal without echo, or a plain line from a pipe.
TSecretString ReadSecretLine(const char* prompt, bool terminal);

// A line typed at the process's terminal without echo, whatever standard
// input is (it may be the text): /dev/tty, or on Windows the console, read
// as UTF-16 and given as UTF-8. Fails when there is no terminal.
TSecretString ReadTerminalSecret(const char* prompt);

}  // namespace tavrin::cli
