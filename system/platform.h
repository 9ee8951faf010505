// What the store needs from the operating system. Two implementations:
// POSIX (system/platform_posix.cpp) and Win32 (system/platform_win32.cpp).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "system/secret.h"

namespace tavrin {

// A failed file operation, with the operating system's error code.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(int code, const std::string& fileName);
  int ErrorCode;
  std::string FileName;

 protected:
  EInOutError(int code, const std::string& fileName, const std::string& message);
};

// A file larger than its kind may be (a store, a settings file, a key
// file): refused before anything of it is read. Most is the limit, in bytes.
class EFileTooLarge : public EInOutError {
 public:
  EFileTooLarge(const std::string& fileName, size_t most);
  size_t Most;
};

// The system's error code for a file too large: EFBIG, ERROR_FILE_TOO_LARGE.
extern const int kFileTooLargeCode;

// The store's lock still held by another writer when the wait ran out
// (the file named is the lock's).
class EStoreBusy : public EInOutError {
 public:
  using EInOutError::EInOutError;
};

// Entry names in the user's order: letter case ignored. Below 0: a first.
int CompareNames(const std::string& a, const std::string& b);

// A regular file (a directory does not count).
bool FileExists(const std::string& fileName);
// Anything at that path: a file, a folder or another kind of entry.
bool PathExists(const std::string& fileName);

// The store's writers one at a time: an exclusive lock on a file beside
// the store (fileName + ".lock"), held from load to save by every process
// that changes the store. Waits for another holder up to wait milliseconds
// (kStoreLockWait unless told; 0: one try), then throws EStoreBusy; other
// failures EInOutError.
constexpr int kStoreLockWait = 10000;
class TStoreLock {
 public:
  explicit TStoreLock(const std::string& storeName, int wait = kStoreLockWait);
  ~TStoreLock();
  TStoreLock(const TStoreLock&) = delete;
  TStoreLock& operator=(const TStoreLock&) = delete;

 private:
  intptr_t FHandle;
};

// How a change of the store takes its lock: waited for up to Wait ms, or
// already held by the caller (taken on another thread, so that the
// window's thread never waits for it).
struct TLockUse {
  TLockUse(int wait = kStoreLockWait) : Wait(wait) {}
  static TLockUse HeldByCaller() {
    TLockUse use;
    use.Held = true;
    return use;
  }
  int Wait;
  bool Held = false;
};

// The whole file. Opened for reading and writing, as the program's store
// always is (a file that may only be read then fails), or, with writable
// false, for reading only. Throws EInOutError, and EFileTooLarge when the
// file holds more than most bytes (2 GiB less 256 at most, on every system).
constexpr size_t kFileMost = 0x7FFFFF00u;
std::vector<uint8_t> ReadStoreFile(const std::string& fileName, bool writable = true, size_t most = kFileMost);

// Writes a temporary file of this writer's own beside fileName, flushes it
// to disk and moves it over fileName, so a failure at any point leaves the
// old file whole and no other writer's temporary file is touched. A
// replaced file keeps its access rights and attributes (on POSIX its mode,
// its owner and group, ACL and extended attributes where this process may
// set them, and the folder is synced after the move; on Windows its rights,
// hidden and the like); a new one takes those of like when given (a backup
// those of its store), else the user's alone on POSIX and what its folder
// hands down on Windows. A symbolic link is written through: its target is
// replaced, the link kept. Throws EInOutError, also when the rights or the
// attributes cannot be kept.
void WriteFileReplacing(const std::string& fileName, const uint8_t* data, size_t size,
                        const std::string& like = {});

#ifdef _WIN32
// For tests: a stand-in for ReplaceFileW (replaced, replacement, backup;
// with REPLACEFILE_IGNORE_MERGE_ERRORS) in the safe replace, which may fail
// as the system's does; nullptr puts the system's back.
using TReplaceFileW = bool (*)(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup);
void SetReplaceFileForTesting(TReplaceFileW replace);
#endif
// A file that held secrets now kept elsewhere: its bytes are overwritten
// with zeros where they lie and flushed to disk, then the file is removed.
// Nothing there: nothing done. Throws EInOutError. (A file system that
// writes elsewhere, a copy on write or a journal, may still hold them.)
void OverwriteAndRemove(const std::string& fileName);
// The same bytes overwritten and flushed, the file kept (to be replaced).
void OverwriteFile(const std::string& fileName);

// Converts text between two encodings named as iconv names them ("UTF-8",
// "CP932", ...). Strict: false when the input is not valid in its encoding
// or a character has no form in the target, or would come back as another;
// nothing is ever replaced. Code page 932 is the same on every system: any
// name of Shift-JIS means it, the single bytes 0x80, 0xA0 and 0xFD-0xFF that
// Windows reads as U+0080 and U+F8F0-U+F8F3 are read so everywhere, and
// those characters are never written as such bytes (they go the UTF-8 way).
// Text is a secret here: out wipes what it held and leaves.
bool ConvertText(std::string_view text, const std::string& from, const std::string& to, TSecretString& out);
// The same for what is no secret (an entry name, a path).
bool ConvertText(std::string_view text, const std::string& from, const std::string& to, std::string& out);

// The system's converter (iconv, or the Win32 code page functions) under
// ConvertText, as strict, for names ConvertText has made plain ("CP932",
// "UTF-8", or another as given).
bool SystemConvert(std::string_view text, const std::string& from, const std::string& to, TSecretString& out);

// Memory about to be written whole (a large text being opened): its pages
// are made at once, in large pages where the system has them, rather than
// one fault at a time as they are first written. Only advice: nothing
// changes if the system does not take it. A part of memory that several
// threads prepare at once, each its own, takes small pages: large ones
// measured slower then.
void PrepareToFill(void* data, size_t size, bool largePages = true);

}  // namespace tavrin
