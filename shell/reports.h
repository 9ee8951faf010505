// Failures of files and of the store in the user's words: what failed, the
// file, and the system's own words for why.
#pragma once

#include <stdexcept>
#include <string>

#include "system/platform.h"
#include "store/store_file.h"

namespace tavrin {

// What failed (a text of the tables), the file, and the system's reason
// for the error code.
std::string FileReport(const char* what, const std::string& fileName, int code);
std::runtime_error FileError(const char* what, const EInOutError& e);
// A store file that is not opened: under another key, or cut short.
std::string RefusalReport(const EStoreRefused& e);
// The failure being handled, of a store that was not written, in the
// user's words (refused, busy, or the file's error); any other goes on as
// it is.
[[noreturn]] void ThrowStoreWriteFailure(const std::string& storeFile);

}  // namespace tavrin
