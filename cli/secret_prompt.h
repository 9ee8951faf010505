// A secret typed at the terminal.
#pragma once

#include <string>

namespace tavrin::cli {

// A line from the terminal without echo, or a plain line from a pipe.
std::string ReadSecretLine(const char* prompt, bool terminal);

}  // namespace tavrin::cli
