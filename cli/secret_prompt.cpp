// A secret typed at the terminal, never echoed.
#include "cli/secret_prompt.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <iostream>

#include "cli/failure.h"
#include "cli/std_streams.h"
#include "text/encodings/utf16_convert.h"
#include "text/text_payload.h"

namespace tavrin::cli {

// Reads one secret line, either at the process's own terminal or with getline on standard input,
// and drops its line end. The terminal path opens the console or /dev/tty itself, prompts, turns
// echo off, reads up to Enter and then puts the old mode back. On Windows the typed units pass
// through SecretOfConsoleLine to become UTF-8; elsewhere the bytes are gathered as they come.
// Standard input with nothing left gives an empty secret.
TSecretString ReadSecretLine(const char* prompt, bool terminal) {
  if (terminal) return ReadTerminalSecret(prompt);
  TSecretString line;
  if (!std::getline(std::cin, line)) return "";
  return StripLineEnd(line);
}

namespace {

constexpr char kNoTerminal[] =
    "no terminal to type the passphrase at: give --passphrase-file FILE (or --identity FILE)";

}  // namespace

// Drops the whole run of CR and LF at the end: "ab\r\n" gives "ab", and a bare Enter gives an
// empty secret.
TSecretString SecretOfConsoleLine(std::u16string_view units) {
  while (!units.empty() && (units.back() == u'\n' || units.back() == u'\r')) units.remove_suffix(1);
  try {
    return Utf8OfUtf16<TSecretString>(units.data(), units.size());
  } catch (const ETextEncoding&) {
    throw Failure{kError, "the passphrase typed holds half of a character (a lone UTF-16 surrogate, which the "
                          "console gave alone): type it again, or give --passphrase-file FILE"};
  }
}

TSecretString ReadTerminalSecret(const char* prompt) {
  TSecretString line;
#ifdef _WIN32
  // The console's own input, as UTF-16: a code page would lose what it
  // cannot hold.
  const HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) {
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    throw Failure{kError, kNoTerminal};
  }
  std::cerr << prompt << std::flush;
  // Line input makes ReadConsoleW return at Enter, with backspace already applied; mode keeps the
  // old flags for the restore below.
  SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
  // Read as UTF-16 units straight into memory that wipes itself.
  std::vector<char16_t, TWipingAllocator<char16_t>> units;
  units.reserve(256);
  char16_t unit[64];
  for (;;) {
    DWORD got = 0;
    // A long line comes in pieces: 150 characters with CR LF are 152 units, read as 64, 64 and 24,
    // and the LF in the last piece ends the loop.
    if (!ReadConsoleW(in, unit, 64, &got, nullptr) || got == 0) break;
    units.insert(units.end(), unit, unit + got);
    Wipe(unit, sizeof unit);
    if (units.back() == u'\n') break;
  }
  SetConsoleMode(in, mode);
  CloseHandle(in);
  std::cerr << '\n';  // the Enter that was not echoed
  line = SecretOfConsoleLine(std::u16string_view(units.data(), units.size()));
#else
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) throw Failure{kError, kNoTerminal};
  termios old{};
  const bool terminal = tcgetattr(tty, &old) == 0;
  if (terminal) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed before echo went off, so stray keys do not join the
    // secret.
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  if (write(tty, prompt, std::strlen(prompt)) < 0) {
  }
  for (char c; ;) {
    const ssize_t n = read(tty, &c, 1);
    // A signal may interrupt the read without ending the line, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  if (terminal) tcsetattr(tty, TCSAFLUSH, &old);
  if (write(tty, "\n", 1) < 0) {
  }
  close(tty);
  if (!line.empty() && line.back() == '\r') line.pop_back();
#endif
  return line;
}

}  // namespace tavrin::cli
