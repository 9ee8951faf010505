// Standard input as the process road reads it: a regular file mapped,
// anything else read whole.
#pragma once

#include <sys/stat.h>
#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cli/failure.h"
#include "cli/std_streams.h"
#include "system/secret.h"
#include "text/text_cipher.h"

namespace tavrin::cli {

// Standard input. A regular file is mapped rather than read: a large one
// then costs neither a copy nor fresh memory. Anything else is read whole.
class TInput {
 public:
  explicit TInput(bool refuseZero) {
#ifndef _WIN32
    struct stat st {};
    const off_t at = lseek(STDIN_FILENO, 0, SEEK_CUR);  // what a caller left unread
    if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && at >= 0 && at < st.st_size) {
      void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, STDIN_FILENO, 0);
      if (map != MAP_FAILED) {
        FMap = map;
        FMapSize = static_cast<size_t>(st.st_size);
        FStart = at;
        FView = std::string_view(static_cast<const char*>(map) + at, FMapSize - static_cast<size_t>(at));
        return;
      }
    }
#endif
    FText = ReadAllStdin(refuseZero);
    FView = FText;
  }
  // A text already in memory (a copy read from the clipboard).
  explicit TInput(TSecretString&& text) : FText(std::move(text)), FView(FText) {}
  ~TInput() { Release(); }
  TInput(const TInput&) = delete;
  TInput& operator=(const TInput&) = delete;

  std::string_view View() const { return FView; }
  // The bytes as a string of their own; the input is let go.
  TSecretString Take() {
    TSecretString bytes = FMap ? TSecretString(FView) : std::move(FText);
    Release();
    return bytes;
  }
  // A regular file, which ReadAt can read a piece at a time.
  bool IsFile() const { return FMap != nullptr; }
  // What a reader of pieces says after each: go on, that is all it needs,
  // or give up (the input is not what it reads).
  enum TPieceAnswer { kMore, kEnough, kStop };
  // Reads the file from the view's start into one buffer, a piece at a
  // time, handing each to take; false when take gave up.
  bool ReadInPieces(const std::function<TPieceAnswer(std::string_view)>& take) const {
    constexpr size_t kPiece = 256 << 10;
    TSecretBytes piece(kPiece);  // the text: wiped when it goes
    char* const buffer = reinterpret_cast<char*>(piece.data());
    for (size_t at = 0;;) {
      const size_t got = ReadAt(at, buffer, kPiece);
      if (got == 0 && at > 0) return true;
      const TPieceAnswer answer = take({buffer, got});
      if (answer != kMore) return answer == kEnough;
      if (got == 0) return true;
      at += got;
    }
  }
  // Up to n bytes of the view from its byte at, read from the file into
  // buffer without touching the mapping; fewer at its end.
  size_t ReadAt(size_t at, char* buffer, size_t n) const {
#ifndef _WIN32
    size_t got = 0;
    while (got < n && at + got < FView.size()) {
      const ssize_t r = pread(STDIN_FILENO, buffer + got, std::min(n - got, FView.size() - at - got),
                              FStart + static_cast<off_t>(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) throw Failure{kError, "cannot read standard input: " + SystemReason(errno)};
      if (r == 0) break;
      got += static_cast<size_t>(r);
    }
    return got;
#else
    (void)at, (void)buffer, (void)n;
    return 0;
#endif
  }
  // Done with the first n bytes of the view: a mapped file's pages before
  // them go back (read again from the file, should they be needed).
  void Passed(size_t n) {
#ifndef _WIN32
    if (!FMap) return;
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t end = static_cast<size_t>(FView.data() - static_cast<const char*>(FMap)) + std::min(n, FView.size());
    // Only the pages passed since the last call: the whole range again at
    // each piece made the calls grow with the input.
    const size_t to = end / page * page;
    if (to > FReleased) madvise(static_cast<char*>(FMap) + FReleased, to - FReleased, MADV_DONTNEED);
    FReleased = std::max(FReleased, to);
#else
    (void)n;
#endif
  }
  // Not reading bytes [from, to) of the view again for now: a mapped
  // file's pages inside them go back (read again from the file if need be).
  void Drop(size_t from, size_t to) {
#ifndef _WIN32
    if (!FMap || to <= from) return;
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t base = static_cast<size_t>(FView.data() - static_cast<const char*>(FMap));
    const size_t first = (base + from + page - 1) / page * page, last = (base + std::min(to, FView.size())) / page * page;
    if (last > first) madvise(static_cast<char*>(FMap) + first, last - first, MADV_DONTNEED);
#else
    (void)from, (void)to;
#endif
  }
  // Drop as a reader's report of the bytes it has gone past: a whole pass
  // over a mapped file then never holds all of its pages at once.
  TTextCipher::TTextPassed Dropping() {
    return [this](size_t from, size_t to) { Drop(from, to); };
  }
  // Done with the input: its memory can go back.
  void Release() {
#ifndef _WIN32
    if (FMap) munmap(FMap, FMapSize);
#endif
    FMap = nullptr;
    TSecretString().swap(FText);
    FView = {};
  }

 private:
  void* FMap = nullptr;
  size_t FMapSize = 0;
  off_t FStart = 0;  // where the view begins in the file
  size_t FReleased = 0;  // the mapped file's first bytes already given back
  TSecretString FText;
  std::string_view FView;
};

}  // namespace tavrin::cli
