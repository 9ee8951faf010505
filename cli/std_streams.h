// Standard input and output as bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "system/secret.h"

namespace tavrin::cli {

bool StdinIsTerminal();

constexpr char kZeroByte[] = "the input holds a zero byte, which armour cannot carry";

// Standard input read whole. With refuseZero, input holding a zero byte fails as soon as one is read,
// not after the whole of it.
TSecretString ReadAllStdin(bool refuseZero);

// Each fails with the system's reason.
void WriteBytes(const char* bytes, size_t n);
void FlushStdout();
void WriteStdout(std::string_view bytes);

// The line without its LF or CR LF.
std::string StripLineEnd(std::string line);
TSecretString StripLineEnd(TSecretString line);

}  // namespace tavrin::cli
