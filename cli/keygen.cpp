// A new age identity file: "# created:", "# public key:", the identity.
#include "cli/keygen.h"

#include <cerrno>
#include <ctime>
#include <iostream>

#ifdef _WIN32
#include <windows.h>

#include "system/utf16.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "age/key_files.h"
#include "age/x25519.h"
#include "cli/failure.h"
#include "cli/std_streams.h"

namespace tavrin::cli {
namespace {

// Now as RFC 3339 in local time: "2024-05-01T12:00:00+09:00", or "Z".
std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[40], zone[8];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(zone, sizeof zone, "%z", &local);
  // The offset comes without a colon, which RFC 3339 wants: "+0900" is cut after three characters
  // and becomes "+09:00", while "+0000" is written as "Z".
  const std::string z = zone;
  if (z == "+0000" || z.size() != 5) return std::string(text) + "Z";
  return std::string(text) + z.substr(0, 3) + ":" + z.substr(3);
}

// Writes a new file, readable by its owner alone; fails when one is there.
void WriteNewFile(const std::string& name, const TSecretString& text) {
#ifdef _WIN32
  // CREATE_NEW makes the test for an existing file and the creation one step, and the share mode
  // of 0 keeps others from opening the file while it is written.
  const HANDLE h = CreateFileW(tavrin::WideOfUtf8(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    throw Failure{kError, "cannot write " + name + ": " +
                              (e == ERROR_FILE_EXISTS ? std::string("it exists, and keygen never writes over a file")
                                                      : FileReason(static_cast<int>(e)))};
  }
  DWORD written = 0;
  const bool good = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size() && FlushFileBuffers(h);
  // Taken before CloseHandle, which may set another error code.
  const DWORD e = GetLastError();
  CloseHandle(h);
  if (!good) throw Failure{kError, "cannot write " + name + ": " + FileReason(static_cast<int>(e))};
#else
  // With O_EXCL the system itself refuses a name that exists, so no other program can create the
  // file between a test and this open. Mode 0600 holds from the moment of creation, before any of
  // the identity is written.
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    throw Failure{kError, "cannot write " + name + ": " +
                              (errno == EEXIST ? std::string("it exists, and keygen never writes over a file")
                                               : SystemReason(errno))};
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from done; a call that a signal
  // interrupted is simply repeated.
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, as close may change errno.
      const int e = errno;
      close(fd);
      throw Failure{kError, "cannot write " + name + ": " + SystemReason(e)};
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0) throw Failure{kError, "cannot write " + name + ": " + SystemReason(errno)};
#endif
}

}  // namespace

int Keygen(const std::string& output) {
  const TAgeX25519Identity id = TAgeX25519Identity::Generate();
  const TSecretString file = AgeIdentityFile(id, Now());
  if (output.empty()) {
    WriteBytes(file.data(), file.size());
    FlushStdout();
  } else {
    WriteNewFile(output, file);
  }
  // Standard error keeps this line out of an identity file redirected from standard output. A
  // WriteNewFile that fails throws, so no public key is shown for a file that could not be
  // written.
  std::cerr << "Public key: " << id.Recipient().Encode() << '\n';
  return kDone;
}

}  // namespace tavrin::cli
