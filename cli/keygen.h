// tavrin-cli keygen: a new age identity, written as age's key generator
// writes it.
#pragma once

#include <string>

namespace tavrin::cli {

// Writes the identity file to output (never over an existing file), or to
// standard output when it is empty; the public key also on standard error.
int Keygen(const std::string& output);

}  // namespace tavrin::cli
