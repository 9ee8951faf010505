// Reading passphrases at the command line.
#include "cli/passphrase.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "cli/secret_prompt.h"
#include "system/platform.h"
#include "text/text_payload.h"

#ifdef _WIN32
#include <windows.h>

#else
#include <termios.h>
#include <unistd.h>
#endif

namespace tavrin::cli {

namespace {

// Text in encoding made UTF-8; the copies a conversion makes are wiped.
TSecretString Utf8Of(TSecretString text, const std::string& encoding, const std::string& where) {
  // Valid UTF-8 wins over the named encoding: the bytes C3 A9 are taken as one character even
  // where the locale is Latin-1, which would read two.
  if (IsUtf8(text.View())) return text;
  std::string in(text.View()), out;
  const bool ok = ConvertText(in, encoding, "UTF-8", out);
  TSecretString utf8(std::string_view(out.data(), out.size()));
  // These are plain strings that do not wipe themselves. It is done before the throw, so a failed
  // conversion leaves no copy either.
  Wipe(in.data(), in.size());
  Wipe(out.data(), out.size());
  if (!ok) throw std::runtime_error("the passphrase " + where + " is neither UTF-8 nor " + encoding + " text");
  return utf8;
}

// Takes off one line end at most, LF before CR: "abc\r\n" and "abc\r" both give "abc", while
// spaces at the end stay part of the passphrase.
void StripLineEnd(TSecretString& line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

TSecretString PassphraseOfFile(const std::string& fileName, const std::string& encoding) {
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadStoreFile(fileName, false);
  } catch (const EInOutError& e) {
    throw std::runtime_error("cannot read the passphrase file " + fileName + " (error " +
                             std::to_string(e.ErrorCode) + ")");
  }
  // Stops before the LF, or at the end of a file without one, so StripLineEnd finds only a CR to
  // remove.
  size_t end = 0;
  while (end < bytes.size() && bytes[end] != '\n') ++end;
  TSecretString line(reinterpret_cast<const char*>(bytes.data()), end);
  Wipe(bytes.data(), bytes.size());
  StripLineEnd(line);
  // Left in, the mark would count as part of the passphrase. It goes before the test for
  // emptiness, so a first line of nothing but the mark is refused too.
  if (line.size() >= 3 && line.View().substr(0, 3) == "\xEF\xBB\xBF") line.erase(0, 3);  // a byte order mark
  if (line.empty()) throw std::runtime_error("the passphrase file's first line is empty: " + fileName);
  return Utf8Of(std::move(line), encoding, "in " + fileName);
}

std::optional<TSecretString> AskAtTerminal(const char* prompt, const std::string& encoding) {
#ifdef _WIN32
  // Typed only where standard input is the console; read as its UTF-16.
  (void)encoding;
  DWORD mode = 0;
  // The call fails when standard input is a file or a pipe, which is how a console is told from
  // them.
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return std::nullopt;
  return ReadTerminalSecret(prompt);
#else
  if (!isatty(STDIN_FILENO)) return std::nullopt;
  std::cerr << prompt << std::flush;
  termios old{};
  tcgetattr(STDIN_FILENO, &old);
  // Only the echo is switched off in this copy, so the terminal's line editing still works; old is
  // kept to put back afterwards.
  termios quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  // Byte by byte into wiping memory: no stream buffer of ours keeps it.
  TSecretString line;
  char c = 0;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') line += c;
  // When input ends without a line end, c still holds the last character typed.
  c = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &old);
  // The Enter key was not echoed, so the cursor is still on the prompt's line.
  std::cerr << '\n';
  StripLineEnd(line);
  return Utf8Of(std::move(line), encoding, "typed");
#endif
}

TSecretString NewPassphrase(const std::string& fileName, const std::string& encoding) {
  if (!fileName.empty()) return PassphraseOfFile(fileName, encoding);
  std::optional<TSecretString> first = AskAtTerminal("New passphrase (it cannot be recovered if forgotten): ", encoding);
  if (!first)
    throw std::runtime_error("a new passphrase comes from --new-passphrase-file (or --passphrase-file), or "
                             "from a terminal");
  if (first->empty()) throw std::runtime_error("an empty passphrase protects nothing");
  std::optional<TSecretString> again = AskAtTerminal("The same again: ", encoding);
  if (!again || *again != *first) throw std::runtime_error("the two passphrases differ: nothing was changed");
  return std::move(*first);
}

std::shared_ptr<TStoreUnlock> CommandLineUnlock(const std::string& passphraseFile, const std::string& encoding) {
  auto unlock = std::make_shared<TStoreUnlock>();
  if (!passphraseFile.empty()) {
    // Captured by value, since the function runs after CommandLineUnlock has returned.
    unlock->Unlockers.AskPassphrase = [passphraseFile, encoding](int) {
      return std::optional<TSecretString>(PassphraseOfFile(passphraseFile, encoding));
    };
  } else {
    unlock->Unlockers.PassphraseAttempts = 3;
    unlock->Unlockers.AskPassphrase = [encoding](int attempt) {
      // Attempts count from 0, so the first prompt comes without this message.
      if (attempt > 0) std::cerr << "tavrin-cli: that passphrase opens no slot of the store\n";
      return AskAtTerminal("Store passphrase: ", encoding);
    };
  }
  return unlock;
}

}  // namespace tavrin::cli
