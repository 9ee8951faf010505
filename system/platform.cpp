// What both implementations of system/platform.h share: the file error.
#include "system/platform.h"

namespace tavrin {

EInOutError::EInOutError(int code, const std::string& fileName)
    : std::runtime_error("I/O error " + std::to_string(code) + ": " + fileName),
      ErrorCode(code),
      FileName(fileName) {}

}  // namespace tavrin
