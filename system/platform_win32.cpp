// The store's operating-system needs on Windows (see system/platform.h).
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "system/handles_win32.h"
#include "system/platform.h"
#include "text/encodings/text_bytes.h"
#include "text/text_payload.h"
#include "system/utf16.h"

namespace tavrin {

const int kFileTooLargeCode = ERROR_FILE_TOO_LARGE;

namespace {

// An entry name (Shift-JIS bytes) as UTF-16; false when it is no such text.
bool NameText(const std::string& sjis, std::wstring& wide) {
  std::string utf8;
  if (!ConvertText(sjis, "CP932", "UTF-8", utf8)) return false;
  wide = WideOfUtf8(utf8);
  return true;
}

}  // namespace

// Names are Shift-JIS whatever the system's code page: compared as the
// text they are, in the user's order. Bytes that are no text go by value.
int CompareNames(const std::string& a, const std::string& b) {
  std::wstring x, y;
  if (NameText(a, x) && NameText(b, y))
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, x.data(), static_cast<int>(x.size()),
                          y.data(), static_cast<int>(y.size())) -
           2;
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Paths are UTF-8 inside: any character, in any code page. One that is no
// UTF-8 names nothing.
namespace {

std::wstring PathW(const std::string& fileName) {
  try {
    return WideOfUtf8(fileName);
  } catch (const ETextEncoding&) {
    return L"?";  // no file has this name: fails as a missing file
  }
}

}  // namespace

bool FileExists(const std::string& fileName) {
  const DWORD attributes = GetFileAttributesW(PathW(fileName).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathExists(const std::string& fileName) {
  return GetFileAttributesW(PathW(fileName).c_str()) != INVALID_FILE_ATTRIBUTES;
}

using win32::TFile;

TStoreLock::TStoreLock(const std::string& storeName, int wait) : FHandle(0) {
  const std::string name = storeName + ".lock";
  TFile file(CreateFileW(PathW(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw EInOutError(static_cast<int>(GetLastError()), name);
  for (int waited = 0;; waited += 20) {
    OVERLAPPED at{};
    if (LockFileEx(file.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) break;
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION) throw EInOutError(static_cast<int>(error), name);
    if (waited >= wait) throw EStoreBusy(static_cast<int>(error), name);
    Sleep(20);
  }
  FHandle = reinterpret_cast<intptr_t>(file.Release());
}

TStoreLock::~TStoreLock() {
  // Closing the handle lets the lock go.
  CloseHandle(reinterpret_cast<HANDLE>(FHandle));
}

std::vector<uint8_t> ReadStoreFile(const std::string& fileName, bool writable, size_t most) {
  // Another writer may replace the file while it is read, and another
  // reader or writer may have it open: every share is granted.
  TFile file(CreateFileW(PathW(fileName).c_str(), writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw EInOutError(GetLastError(), fileName);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.Get(), &size)) throw EInOutError(GetLastError(), fileName);
  // Told before anything is taken: a file of any size may be named.
  if (static_cast<uint64_t>(size.QuadPart) > std::min(most, kFileMost))
    throw EFileTooLarge(fileName, std::min(most, kFileMost));
  std::vector<uint8_t> data(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < data.size()) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), data.data() + done, static_cast<DWORD>(data.size() - done), &got,
                  nullptr))
      throw EInOutError(GetLastError(), fileName);
    if (got == 0) throw EInOutError(ERROR_HANDLE_EOF, fileName);  // short read
    done += got;
  }
  if (!file.Close()) throw EInOutError(GetLastError(), fileName);
  return data;
}

namespace {

// The file a symbolic link names; other names as they are.
std::wstring LinkTarget(const std::wstring& fileName) {
  const DWORD attributes = GetFileAttributesW(fileName.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return fileName;
  TFile link(CreateFileW(fileName.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!link) return fileName;
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(link.Get(), path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
  if (n >= path.size()) {  // a long path: the room it asks for
    path.resize(n + 1);
    n = GetFinalPathNameByHandleW(link.Get(), path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
  }
  if (n == 0 || n >= path.size()) return fileName;
  path.resize(n);
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace

namespace {

TReplaceFileW gReplaceFile = nullptr;  // tests' stand-in, or none

bool ReplaceWithBackup(const std::wstring& target, const std::wstring& temp, const std::wstring& backup) {
  if (gReplaceFile) return gReplaceFile(target.c_str(), temp.c_str(), backup.c_str());
  return ReplaceFileW(target.c_str(), temp.c_str(), backup.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                      nullptr) != 0;
}

bool Exists(const std::wstring& file) { return GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The access rights of a file (its DACL) as they are now; the system's
// error code when they cannot be read (0: read).
DWORD ReadRights(const std::wstring& file, std::vector<uint8_t>& descriptor) {
  DWORD needed = 0;
  GetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed == 0) return GetLastError();
  descriptor.resize(needed);
  if (!GetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed))
    return GetLastError();
  return 0;
}

// The rights ReadRights read given to a file; the system's error code when
// they cannot be (0: given).
DWORD GiveRights(const std::wstring& file, std::vector<uint8_t>& descriptor) {
  return SetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION, descriptor.data()) ? 0 : GetLastError();
}

// Attributes set, read-only too (set once the file is in place: it would
// stop the move); the system's error code when they cannot be (0: set).
DWORD GiveAttributes(const std::wstring& file, DWORD attributes) {
  if (GetFileAttributesW(file.c_str()) == attributes) return 0;
  return SetFileAttributesW(file.c_str(), attributes) ? 0 : GetLastError();
}

}  // namespace

void SetReplaceFileForTesting(TReplaceFileW replace) { gReplaceFile = replace; }

void WriteFileReplacing(const std::string& fileName, const uint8_t* data, size_t size, const std::string& like) {
  // Through a symbolic link to the file it names.
  const std::wstring target = LinkTarget(PathW(fileName));
  // A name of this writer's own: other processes write beside it.
  static LONG counter = 0;
  std::wstring temp;
  {
    TFile file;
    for (int attempt = 0;; ++attempt) {
      temp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(InterlockedIncrement(&counter)) + L".tmp";
      HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        file.Reset(h);
        break;
      }
      if (GetLastError() != ERROR_FILE_EXISTS || attempt >= 100) throw EInOutError(GetLastError(), fileName);
    }
    DWORD error = 0;
    DWORD put = 0;
    if (size > MAXDWORD)  // one write counts in 32 bits
      error = ERROR_FILE_TOO_LARGE;
    else if (!WriteFile(file.Get(), data, static_cast<DWORD>(size), &put, nullptr))
      error = GetLastError();
    else if (put != size)
      error = ERROR_WRITE_FAULT;
    else if (!FlushFileBuffers(file.Get()))
      error = GetLastError();
    if (!file.Close() && error == 0) error = GetLastError();
    if (error != 0) {
      DeleteFileW(temp.c_str());
      throw EInOutError(static_cast<int>(error), fileName);
    }
  }
  auto discard = [&](DWORD error) {
    DeleteFileW(temp.c_str());
    throw EInOutError(static_cast<int>(error), fileName);
  };
  DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) attributes = INVALID_FILE_ATTRIBUTES;  // no file to keep: the move fails
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // The file keeps the access rights and attributes it had (a store made
    // owner-only or hidden stays so). ReplaceFileW keeps them; where it
    // fails, the new file takes them from the file as it was, read before
    // anything moved: by then it may be under the backup's name, or gone.
    std::vector<uint8_t> rights;
    if (const DWORD error = ReadRights(target, rights)) discard(error);
    const std::wstring backup = temp + L".old";
    if (ReplaceWithBackup(target, temp, backup)) {
      DeleteFileW(backup.c_str());
      if (const DWORD error = GiveAttributes(target, attributes)) throw EInOutError(static_cast<int>(error), fileName);
      return;
    }
    // The file as it was back in its place, where the failure left it under
    // the backup's name.
    auto restore = [&] {
      if (!Exists(target) && Exists(backup)) MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    };
    if (!Exists(temp)) {
      // Moved in after all: only its attributes are left to give.
      restore();
      if (!Exists(target)) throw EInOutError(ERROR_FILE_NOT_FOUND, fileName);
      DeleteFileW(backup.c_str());
      if (const DWORD error = GiveAttributes(target, attributes)) throw EInOutError(static_cast<int>(error), fileName);
      return;
    }
    if (const DWORD error = GiveRights(temp, rights)) {
      restore();
      discard(error);
    }
    // A read-only file is not replaced by a move.
    if ((attributes & FILE_ATTRIBUTE_READONLY) && Exists(target))
      SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = GetLastError();
      restore();
      GiveAttributes(target, attributes);
      discard(error);
    }
    DeleteFileW(backup.c_str());
    if (const DWORD error = GiveAttributes(target, attributes)) throw EInOutError(static_cast<int>(error), fileName);
    return;
  }
  // A new file takes what like has (a backup: its store's).
  const std::wstring model = like.empty() ? std::wstring() : PathW(like);
  DWORD modelAttributes = model.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(model.c_str());
  if (modelAttributes & FILE_ATTRIBUTE_DIRECTORY) modelAttributes = INVALID_FILE_ATTRIBUTES;
  if (modelAttributes != INVALID_FILE_ATTRIBUTES) {
    std::vector<uint8_t> rights;
    if (const DWORD error = ReadRights(model, rights)) discard(error);
    if (const DWORD error = GiveRights(temp, rights)) discard(error);
  }
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    discard(GetLastError());
  if (modelAttributes != INVALID_FILE_ATTRIBUTES)
    if (const DWORD error = GiveAttributes(target, modelAttributes)) throw EInOutError(static_cast<int>(error), fileName);
}

void OverwriteFile(const std::string& fileName) {
  TFile file;
  HANDLE h = CreateFileW(PathW(fileName).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return;
    throw EInOutError(static_cast<int>(error), fileName);
  }
  file.Reset(h);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size)) throw EInOutError(static_cast<int>(GetLastError()), fileName);
  const std::vector<uint8_t> zeros(64 * 1024);
  for (LONGLONG done = 0; done < size.QuadPart;) {
    const DWORD n = static_cast<DWORD>(std::min<LONGLONG>(size.QuadPart - done, static_cast<LONGLONG>(zeros.size())));
    DWORD put = 0;
    if (!WriteFile(file.Get(), zeros.data(), n, &put, nullptr) || put != n)
      throw EInOutError(static_cast<int>(GetLastError() ? GetLastError() : ERROR_WRITE_FAULT), fileName);
    done += put;
  }
  // Flushed before the name goes: a removed file's cached pages may never
  // reach the disk.
  if (!FlushFileBuffers(file.Get()) || !file.Close()) throw EInOutError(static_cast<int>(GetLastError()), fileName);
}

void OverwriteAndRemove(const std::string& fileName) {
  if (!FileExists(fileName)) return;
  const std::wstring name = PathW(fileName);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(name.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  OverwriteFile(fileName);
  if (!DeleteFileW(name.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
    throw EInOutError(static_cast<int>(GetLastError()), fileName);
}

namespace {

// A code page from an iconv-style name; 0 when unknown.
UINT CodePageOf(const std::string& given) {
  const std::string name = AsciiUpper(given);
  if (name == "UTF-8" || name == "UTF8") return CP_UTF8;
  if (name == "SHIFT_JIS" || name == "SJIS" || name == "WINDOWS-31J") return 932;
  if (name.rfind("CP", 0) == 0 && name.size() > 2) return static_cast<UINT>(std::atoi(name.c_str() + 2));
  if (name.rfind("WINDOWS-", 0) == 0) return static_cast<UINT>(std::atoi(name.c_str() + 8));
  return 0;
}

}  // namespace

bool SystemConvert(std::string_view text, const std::string& from, const std::string& to, TSecretString& out) {
  out.WipeAll();
  const UINT source = CodePageOf(from), target = CodePageOf(to);
  if (source == 0 || target == 0) return false;
  if (text.empty()) return true;
  if (text.size() > 0x3FFFFFFF) return false;
  const int n = static_cast<int>(text.size());
  const int wide = MultiByteToWideChar(source, MB_ERR_INVALID_CHARS, text.data(), n, nullptr, 0);
  if (wide <= 0) return false;
  // The text in UTF-16 on the way: wiped when it goes.
  std::vector<wchar_t, TWipingAllocator<wchar_t>> w(static_cast<size_t>(wide));
  MultiByteToWideChar(source, MB_ERR_INVALID_CHARS, text.data(), n, w.data(), wide);
  // UTF-8 takes no default character; every other code page must not use it.
  const DWORD flags = target == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* used = target == CP_UTF8 ? nullptr : &usedDefault;
  const int bytes = WideCharToMultiByte(target, flags, w.data(), wide, nullptr, 0, nullptr, used);
  if (bytes <= 0 || usedDefault) return false;
  out.resize(static_cast<size_t>(bytes));
  WideCharToMultiByte(target, flags, w.data(), wide, out.data(), bytes, nullptr, used);
  if (usedDefault) {
    out.WipeAll();
    return false;
  }
  return true;
}

// Windows makes committed pages as they are first written; no advice here.
void PrepareToFill(void*, size_t, bool) {}

}  // namespace tavrin
