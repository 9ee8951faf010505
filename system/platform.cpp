// What both implementations of system/platform.h share: the file error.
#include "system/platform.h"

namespace tavrin {

// Code 5 on file a reads "I/O error 5: a".
EInOutError::EInOutError(int code, const std::string& fileName)
    : EInOutError(code, fileName, "I/O error " + std::to_string(code) + ": " + fileName) {}

// Lets a derived error word its own message while ErrorCode and FileName are still filled.
EInOutError::EInOutError(int code, const std::string& fileName, const std::string& message)
    : std::runtime_error(message), ErrorCode(code), FileName(fileName) {}

// Most keeps the message's limit as a number, so handlers need not parse it.
EFileTooLarge::EFileTooLarge(const std::string& fileName, size_t most)
    : EInOutError(kFileTooLargeCode, fileName,
                  "larger than the " + std::to_string(most) + " bytes such a file may hold: " + fileName),
      Most(most) {}

}  // namespace tavrin
