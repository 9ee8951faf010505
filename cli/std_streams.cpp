// Standard input and output as bytes.
#include "cli/std_streams.h"

#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cli/failure.h"

namespace tavrin::cli {

// Wraps C stdio for whole-input reads and byte writes, and turns stream errors into Failure with
// the system's reason. Reads grow one buffer until fread gives nothing; writes may stay in stdio's
// buffer until FlushStdout, which WriteStdout calls itself.
bool StdinIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdin)) != 0;
#else
  return isatty(STDIN_FILENO) != 0;
#endif
}

TSecretString ReadAllStdin(bool refuseZero) {
  // Read straight into the string; a file on stdin fills it at once (one
  // byte more than its size, to see its end without growing).
  struct stat st {};
  size_t size = 1 << 16;
  // A file of 1000 bytes gets a buffer of 1001: the first read takes 1000, the second finds the
  // end in the spare byte.
  if (fstat(fileno(stdin), &st) == 0 && (st.st_mode & S_IFMT) == S_IFREG && st.st_size > 0)
    size = static_cast<size_t>(st.st_size) + 1;
  TSecretString data(size, '\0');
  size_t have = 0, got;
  do {
    // Must come before the read: with a full buffer fread would be asked for 0 bytes, and its 0
    // would look like the end of input.
    if (have == data.size()) data.resize(data.size() * 2);
    got = std::fread(data.data() + have, 1, data.size() - have, stdin);
    if (refuseZero && std::memchr(data.data() + have, '\0', got)) throw Failure{kError, kZeroByte};
    have += got;
  } while (got > 0);
  // fread gives 0 for an error as well as for the end, so the two are told apart here.
  if (std::ferror(stdin)) throw Failure{kError, "cannot read standard input: " + SystemReason(errno)};
  data.resize(have);
  return data;
}

void WriteBytes(const char* bytes, size_t n) {
  if (std::fwrite(bytes, 1, n, stdout) != n)
    throw Failure{kError, "cannot write standard output: " + SystemReason(errno)};
}

void FlushStdout() {
  if (std::fflush(stdout) != 0) throw Failure{kError, "cannot write standard output: " + SystemReason(errno)};
}

void WriteStdout(std::string_view bytes) {
  WriteBytes(bytes.data(), bytes.size());
  FlushStdout();
}

namespace {

template <class String>
String WithoutLineEnd(String line) {
  // LF goes first, then one CR: "a\r\n" gives "a", while "a\n\n" keeps its first LF.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::string StripLineEnd(std::string line) { return WithoutLineEnd(std::move(line)); }
TSecretString StripLineEnd(TSecretString line) { return WithoutLineEnd(std::move(line)); }

}  // namespace tavrin::cli
