/*
 * Builds messages from a table text, a file name and, for system errors, Windows' own reason, on
 * separate lines. FileError wraps FileReport's text in an exception, and ThrowStoreWriteFailure
 * picks between these by the type of the exception in flight.
 */
#include "shell/reports.h"

#include <windows.h>

#include "system/utf16.h"
#include "ui/texts.h"

namespace tavrin {

std::string FileReport(const char* what, const std::string& fileName, int code) {
  std::string text = std::string(what) + "\r\n" + fileName;
  wchar_t* reason = nullptr;
  // Windows allocates the buffer, so the pointer's address is passed. Inserts are ignored because
  // no arguments are given for them. A code without a text leaves the report at two lines.
  if (FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&reason), 0, nullptr) &&
      reason) {
    std::string r = Utf8OfWide(reason, wcslen(reason));
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r' || r.back() == ' ')) r.pop_back();
    text += "\r\n" + r;
  }
  if (reason) LocalFree(reason);
  return text;
}

std::runtime_error FileError(const char* what, const EInOutError& e) {
  return std::runtime_error(FileReport(what, e.FileName, e.ErrorCode));
}

std::string RefusalReport(const EStoreRefused& e) {
  return std::string(e.CutShort ? texts::Texts().StoreCut : texts::Texts().StoreRefused) + "\r\n" + e.FileName;
}

void ThrowStoreWriteFailure(const std::string& storeFile) {
  try {
    // Rethrows the current exception to sort it by type, so this must be called from inside a
    // catch block; with none in flight the program terminates.
    throw;
  } catch (const EStoreRefused& e) {
    throw std::runtime_error(RefusalReport(e));
  } catch (const EStoreBusy&) {
    throw std::runtime_error(std::string(texts::Texts().StoreBusy) + "\r\n" + storeFile);
  } catch (const EInOutError& e) {
    throw FileError(texts::Texts().CannotWriteStore, e);
  }
}

}  // namespace tavrin
