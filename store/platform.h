// What the store needs from the operating system. Two implementations:
// POSIX (store/platform_posix.cpp) and Win32 (ui/platform_win32.cpp).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin {

// A failed file operation, with the operating system's error code.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(int code, const std::string& fileName);
  int ErrorCode;
};

// Entry names in the user's order: letter case ignored. Below 0: a first.
int CompareNames(const std::string& a, const std::string& b);

// A regular file (a directory does not count).
bool FileExists(const std::string& fileName);

// Opens for reading and writing, as the store always has; a file that may
// only be read fails. Throws EInOutError.
std::vector<uint8_t> ReadStoreFile(const std::string& fileName);

// Writes a temporary file beside fileName, flushes it to disk and moves it
// over fileName, so a failure at any point leaves the old file whole.
// Throws EInOutError.
void WriteFileReplacing(const std::string& fileName, const uint8_t* data, size_t size);

}  // namespace tavrin
