#include <fcntl.h>
#include <iconv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform.h"

namespace tavrin {

const int kFileTooLargeCode = EFBIG;

// Without the user's locale to hand, ASCII letters compare without case
// and every other byte by its value; a name that is a prefix of another
// sorts first.
int CompareNames(const std::string& a, const std::string& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    int x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool FileExists(const std::string& fileName) {
  struct stat st {};
  return stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PathExists(const std::string& fileName) {
  struct stat st {};
  return lstat(fileName.c_str(), &st) == 0;
}

// A record lock on the lock file's first byte: the kind Wine takes for a
// Windows program's LockFileEx on the same file, so the program under
// Wine and this side's tools keep out of each other's way too.
TStoreLock::TStoreLock(const std::string& storeName, int wait) : FHandle(-1) {
  const std::string name = storeName + ".lock";
  const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw EInOutError(errno, name);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  for (int waited = 0;; waited += 20) {
    if (fcntl(fd, F_SETLK, &lock) == 0) break;
    const int err = errno;
    if (err != EACCES && err != EAGAIN && err != EINTR) {
      close(fd);
      throw EInOutError(err, name);
    }
    if (waited >= wait) {
      close(fd);
      throw EStoreBusy(EWOULDBLOCK, name);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FHandle = fd;
}

TStoreLock::~TStoreLock() { close(static_cast<int>(FHandle)); }

std::vector<uint8_t> ReadStoreFile(const std::string& fileName, bool writable, size_t most) {
  const int fd = open(fileName.c_str(), writable ? O_RDWR : O_RDONLY);
  if (fd < 0) throw EInOutError(errno, fileName);
  std::vector<uint8_t> data;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    throw EInOutError(err, fileName);
  }
  // Told before anything is taken: a file of any size may be named.
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > std::min(most, kFileMost)) {
    close(fd);
    throw EFileTooLarge(fileName, std::min(most, kFileMost));
  }
  data.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t got = read(fd, data.data() + done, data.size() - done);
    if (got <= 0) {
      const int err = got < 0 ? errno : EIO;  // a short read is a failure too
      close(fd);
      throw EInOutError(err, fileName);
    }
    done += static_cast<size_t>(got);
  }
  if (close(fd) != 0) throw EInOutError(errno, fileName);
  return data;
}

namespace {

#ifdef __linux__
// The extended attributes of the file at from (its ACL among them, as
// system.posix_acl_access) given to the file open as fd. Attributes of the
// system's own (security.*, trusted.*) that this process may not set are
// left; any other failure is told by its error code (0: all kept).
int KeepExtendedAttributes(const std::string& from, int fd) {
  // Asked for the room first, and again when the list grew meanwhile.
  std::vector<char> names;
  for (;;) {
    const ssize_t need = listxattr(from.c_str(), nullptr, 0);
    if (need < 0) return errno == ENOTSUP ? 0 : errno;  // ENOTSUP: a file system without them
    names.resize(static_cast<size_t>(need));
    const ssize_t n = need == 0 ? 0 : listxattr(from.c_str(), names.data(), names.size());
    if (n >= 0) {
      names.resize(static_cast<size_t>(n));
      break;
    }
    if (errno != ERANGE) return errno;
  }
  std::vector<char> value;
  for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    ssize_t n;
    do {
      const ssize_t need = getxattr(from.c_str(), name, nullptr, 0);
      if (need < 0) {
        n = need;
        break;
      }
      value.resize(static_cast<size_t>(need));
      n = need == 0 ? 0 : getxattr(from.c_str(), name, value.data(), value.size());
    } while (n < 0 && errno == ERANGE);
    if (n < 0) {
      if (errno == ENODATA) continue;  // gone meanwhile
      return errno;
    }
    if (fsetxattr(fd, name, value.data(), static_cast<size_t>(n), 0) != 0) {
      const bool systems = std::strncmp(name, "security.", 9) == 0 || std::strncmp(name, "trusted.", 8) == 0;
      if (systems && (errno == EPERM || errno == ENOTSUP || errno == EACCES)) continue;
      return errno;
    }
  }
  return 0;
}
#endif

// What the file at from has (owner and group where this process may set
// them, the mode, the extended attributes and ACL) given to fd; the
// error code of what could not be kept, or 0.
int KeepWhatTheFileHad(const std::string& from, const struct stat& st, int fd) {
  // Only root gives a file away; a member of the group may set the group.
  if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0 &&
      errno != EPERM)
    return errno;
  // The mode first: an ACL set after it sets the group bits as its mask.
  if (fchmod(fd, st.st_mode & 07777) != 0) return errno;
#ifdef __linux__
  return KeepExtendedAttributes(from, fd);
#else
  (void)from;
  return 0;
#endif
}

// The folder that holds path, synced: the rename in it survives a crash.
int SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // Some file systems cannot sync a folder: nothing more can be done there.
  const int err = fsync(fd) != 0 && errno != EINVAL ? errno : 0;
  close(fd);
  return err;
}

}  // namespace

void WriteFileReplacing(const std::string& fileName, const uint8_t* data, size_t size, const std::string& like) {
  // Through a symbolic link to the file it names.
  std::string target = fileName;
  if (char* real = realpath(fileName.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  std::string temp = target + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw EInOutError(errno, fileName);
  auto fail = [&](int err) {
    close(fd);
    unlink(temp.c_str());
    throw EInOutError(err, fileName);
  };
  size_t done = 0;
  while (done < size) {
    const ssize_t put = write(fd, data + done, size - done);
    if (put <= 0) fail(put < 0 ? errno : EIO);
    done += static_cast<size_t>(put);
  }
  // A new store is the user's alone (mkstemp's 0600); a replaced one keeps
  // what it had, a new backup what its store has.
  struct stat st {};
  const std::string* model = stat(target.c_str(), &st) == 0                    ? &target
                             : !like.empty() && stat(like.c_str(), &st) == 0 ? &like
                                                                              : nullptr;
  if (model)
    if (const int err = KeepWhatTheFileHad(*model, st, fd); err != 0) fail(err);
  if (fsync(fd) != 0) fail(errno);
  if (close(fd) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    throw EInOutError(err, fileName);
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    throw EInOutError(err, fileName);
  }
  // Done only once the folder says so: else a crash can bring the old file back.
  if (const int err = SyncFolderOf(target); err != 0) throw EInOutError(err, fileName);
}

void OverwriteFile(const std::string& fileName) {
  const int fd = open(fileName.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return;
    throw EInOutError(errno, fileName);
  }
  auto fail = [&](int err) {
    close(fd);
    throw EInOutError(err, fileName);
  };
  struct stat st {};
  if (fstat(fd, &st) != 0) fail(errno);
  const std::vector<uint8_t> zeros(64 * 1024);
  for (off_t done = 0; done < st.st_size;) {
    const size_t n = static_cast<size_t>(std::min<off_t>(st.st_size - done, static_cast<off_t>(zeros.size())));
    const ssize_t put = pwrite(fd, zeros.data(), n, done);
    if (put <= 0) fail(put < 0 ? errno : EIO);
    done += put;
  }
  // Flushed before the name goes: a removed file's dirty pages may never
  // reach the disk.
  if (fsync(fd) != 0) fail(errno);
  if (close(fd) != 0) throw EInOutError(errno, fileName);
}

void OverwriteAndRemove(const std::string& fileName) {
  if (!FileExists(fileName)) return;
  OverwriteFile(fileName);
  if (unlink(fileName.c_str()) != 0 && errno != ENOENT) throw EInOutError(errno, fileName);
}

namespace {

// The system's converter, strict: a character it would change on the way
// (an "irreversible" conversion) fails as one it cannot convert at all.
bool Iconv(std::string_view text, const std::string& from, const std::string& to, TSecretString& out) {
  out.WipeAll();
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Room for most conversions at once; more when the converter asks.
  out.resize(text.size() + text.size() / 2 + 16);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  size_t used = 0;
  bool ok = true;
  for (bool flushing = false;;) {
    char* at = out.data() + used;
    size_t outLeft = out.size() - used;
    const size_t r = flushing ? iconv(cd, nullptr, nullptr, &at, &outLeft)
                              : iconv(cd, &in, &inLeft, &at, &outLeft);
    used = out.size() - outLeft;
    if (r == static_cast<size_t>(-1) && errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    if (r != 0) {
      ok = false;
      break;
    }
    if (flushing) break;
    flushing = true;
  }
  iconv_close(cd);
  if (!ok) out.WipeAll();
  out.resize(ok ? used : 0);
  return ok;
}

}  // namespace

bool SystemConvert(std::string_view text, const std::string& from, const std::string& to, TSecretString& out) {
  if (!Iconv(text, from, to, out)) return false;
  // The converter's tables map some characters to others' bytes without
  // saying so (a yen sign to a backslash): only a text that comes back
  // unchanged was converted.
  TSecretString back;
  if (to != "UTF-8" && (!Iconv(out, to, from, back) || back.View() != text)) {
    out.WipeAll();
    return false;
  }
  return true;
}

void PrepareToFill(void* data, size_t size, bool largePages) {
#ifdef __linux__
  // Whole pages inside the range only: the ones at its ends are shared
  // with other allocations.
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + page - 1) / page * page;
  const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + size) / page * page;
  if (to <= from) return;
  void* const start = reinterpret_cast<void*>(from);
  if (largePages) madvise(start, to - from, MADV_HUGEPAGE);
  constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14 on
  madvise(start, to - from, kPopulateWrite);
#else
  (void)data;
  (void)size;
  (void)largePages;
#endif
}

}  // namespace tavrin
