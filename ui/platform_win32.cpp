// The store's operating-system needs on Windows (see store/platform.h).
#include <windows.h>

#include "store/platform.h"

namespace tavrin {

EInOutError::EInOutError(int code, const std::string& fileName)
    : std::runtime_error("I/O error " + std::to_string(code) + ": " + fileName),
      ErrorCode(code) {}

int CompareNames(const std::string& a, const std::string& b) {
  // CompareStringA answers 1, 2 or 3 for less, equal or greater; taking off 2 gives the usual -1,
  // 0 or 1. Case is ignored, and the order follows the user's locale.
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(),
                        static_cast<int>(a.size()), b.data(), static_cast<int>(b.size())) -
         2;
}

bool FileExists(const std::string& fileName) {
  const DWORD attributes = GetFileAttributesA(fileName.c_str());
  // A directory of that name does not count as a file.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// Owns one file handle and closes it on every way out, exceptions included. INVALID_HANDLE_VALUE
// means there is nothing to close; copying is barred because two owners would close the same
// handle twice.
class THandle {
 public:
  explicit THandle(HANDLE h) : h_(h) {}
  ~THandle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HANDLE get() const { return h_; }
  // Closes now, reporting the result.
  bool Close() {
    const BOOL ok = CloseHandle(h_);
    // Cleared even when closing failed, so that the destructor does not close it again.
    h_ = INVALID_HANDLE_VALUE;
    return ok != 0;
  }

 private:
  HANDLE h_;
};

}  // namespace

std::vector<uint8_t> ReadStoreFile(const std::string& fileName) {
  // Asking for write access as well makes a file that cannot be written fail here, at reading.
  // Others may read it meanwhile but not open it for writing.
  THandle file(CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) throw EInOutError(GetLastError(), fileName);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) throw EInOutError(GetLastError(), fileName);
  // Keeps the size within the DWORD that ReadFile takes.
  if (size.QuadPart > 0x7FFFFF00) throw EInOutError(ERROR_FILE_TOO_LARGE, fileName);
  std::vector<uint8_t> data(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  // ReadFile may deliver less than asked, so reading goes on from done until the buffer is full.
  // An empty file skips the loop and gives an empty vector.
  while (done < data.size()) {
    DWORD got = 0;
    if (!ReadFile(file.get(), data.data() + done, static_cast<DWORD>(data.size() - done), &got,
                  nullptr))
      throw EInOutError(GetLastError(), fileName);
    if (got == 0) throw EInOutError(ERROR_HANDLE_EOF, fileName);  // short read
    done += got;
  }
  if (!file.Close()) throw EInOutError(GetLastError(), fileName);
  return data;
}

// The new contents go to a temporary file beside the target, which takes the target's place only
// after being written, flushed and closed. A failure before that leaves the old file untouched.
void WriteFileReplacing(const std::string& fileName, const uint8_t* data, size_t size) {
  const std::string temp = fileName + ".tmp";
  {
    THandle file(CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) throw EInOutError(GetLastError(), fileName);
    DWORD error = 0;
    DWORD put = 0;
    if (!WriteFile(file.get(), data, static_cast<DWORD>(size), &put, nullptr))
      error = GetLastError();
    else if (put != size)
      error = ERROR_WRITE_FAULT;
    else if (!FlushFileBuffers(file.get()))
      error = GetLastError();
    // Closing comes before the deletion below, since the file was opened without sharing. An
    // earlier error is kept over one from closing.
    if (!file.Close() && error == 0) error = GetLastError();
    if (error != 0) {
      DeleteFileA(temp.c_str());
      throw EInOutError(static_cast<int>(error), fileName);
    }
  }
  if (!MoveFileExA(temp.c_str(), fileName.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Saved first, because DeleteFileA may overwrite the last error.
    const DWORD error = GetLastError();
    DeleteFileA(temp.c_str());
    throw EInOutError(static_cast<int>(error), fileName);
  }
}

}  // namespace tavrin
