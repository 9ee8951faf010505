// A secret typed at the terminal.
#pragma once

#include <string>
#include <string_view>

#include "system/secret.h"

namespace tavrin::cli {

// A line from the terminal without echo, or a plain line from a pipe.
TSecretString ReadSecretLine(const char* prompt, bool terminal);

// A line typed at the process's terminal without echo, whatever standard
// input is (it may be the text): /dev/tty, or on Windows the console, read
// as UTF-16 and given as UTF-8. Fails when there is no terminal.
TSecretString ReadTerminalSecret(const char* prompt);

// The UTF-8 of a line as the Windows console gives it (UTF-16, read with
// ReadConsoleW), its line end dropped. Throws Failure for a lone
// surrogate: half of a character, which no code page stands in for.
TSecretString SecretOfConsoleLine(std::u16string_view units);

}  // namespace tavrin::cli
