// tavrin-cli: the clipboard transform without the clipboard, and the
// password store without the window. Same formats as the program.
#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "text/armour_in_text.h"
#include "store/cipher_settings.h"
#include "store/passwd_list.h"
#include "system/platform.h"
#include "store/store_file.h"
#include "text/text_cipher.h"
#include "text/text_payload.h"
#include "version.h"
#ifdef TAVRIN_X11_WATCH
#include "cli/x11_watch.h"
#endif
#ifdef TAVRIN_WAYLAND_WATCH
#include "cli/wayland_watch.h"
#endif

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "system/utf16.h"
#else
#include <langinfo.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cerrno>
#include <cstring>

namespace {

using tavrin::TPasswdList;
using tavrin::TTextCipher;

// Exit codes, as --help and the README list them.
constexpr int kDone = 0;
constexpr int kNotArmour = 1;  // not armour / no such entry / not under these keys / cut short
constexpr int kError = 2;      // usage, file, encoding or I/O error
constexpr char kExitCodes[] =
    "Exit codes: 0 done; 1 not armour, not under these keys, cut short, or no such entry;\n"
    "2 usage, file, text encoding or input/output error.";

struct Failure {
  int code;
  std::string message;
};

std::string SystemReason(int error) { return std::strerror(error); }

// The reason of a failed store file operation: an errno value, or on
// Windows a system error code.
std::string FileReason(int code) {
#ifdef _WIN32
  char text[512] = {};
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(code), 0, text, sizeof text, nullptr)) {
    std::string r = text;
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r' || r.back() == ' ')) r.pop_back();
    return r;
  }
  return "system error " + std::to_string(code);
#else
  return SystemReason(code);
#endif
}

// The encoding of standard input and output: the user's locale's, or the
// one named; empty for --raw (bytes as they are).
std::string LocaleEncoding() {
#ifdef _WIN32
  const bool console = _isatty(_fileno(stdout)) || _isatty(_fileno(stdin));
  const UINT cp = console ? GetConsoleOutputCP() : 0;
  return "CP" + std::to_string(cp ? cp : GetACP());
#else
  std::setlocale(LC_CTYPE, "");
  const std::string codeset = nl_langinfo(CODESET);
  // No locale set (the C locale's ASCII): take UTF-8, which holds ASCII
  // and is what such a terminal most likely sends.
  if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII")
    return "UTF-8";
  return codeset;
#endif
}

// Whether test holds for every piece of text (1 MiB each), in order;
// passed hears of each piece checked, so that a whole pass over a mapped
// file can let its pages go behind it.
template <class Test>
bool EveryPiece(std::string_view text, const TTextCipher::TTextPassed& passed, Test test) {
  constexpr size_t kPiece = 1 << 20;
  for (size_t at = 0; at < text.size(); at += kPiece) {
    const size_t n = std::min(kPiece, text.size() - at);
    if (!test(text.substr(at, n))) return false;
    if (passed) passed(at, at + n);
  }
  return true;
}

// How text crosses between the terminal's encoding and the format's.
struct TTextIo {
  std::string Encoding;     // of standard input and output; empty: raw bytes
  std::string ArgEncoding;  // of the command line's arguments; empty: raw bytes

  // Input text as the payload the program would make of it.
  tavrin::TPayload PayloadOf(std::string input) const {
    if (Encoding.empty()) return {tavrin::TPayloadForm::ShiftJis, std::move(input)};
    return tavrin::PayloadOfText(ToUtf8(std::move(input), "the input", Encoding));
  }
  // Whether input is its own payload: bytes moved raw, or ASCII read as
  // UTF-8 (the same bytes in Shift-JIS); then no copy is needed.
  // passed hears of the bytes checked, a piece at a time.
  bool KeepsBytes(std::string_view input, const TTextCipher::TTextPassed& passed = {}) const {
    return Encoding.empty() ||
           (NamesUtf8(Encoding) &&
            EveryPiece(input, passed, [](std::string_view p) { return tavrin::IsAscii(p); }));
  }
  // Whether ASCII input is its own payload, as armour always is.
  bool AsciiIsPayload() const { return Encoding.empty() || NamesUtf8(Encoding); }
  // The payload of input, taking its bytes where it can; nothing (the input
  // left as it was) when the input is no text in its encoding.
  std::optional<tavrin::TPayload> TryPayloadOf(std::string& input) const {
    if (Encoding.empty() || (NamesUtf8(Encoding) && tavrin::IsUtf8(input)))
      return PayloadOf(std::move(input));
    if (NamesUtf8(Encoding)) return std::nullopt;
    try {
      return PayloadOf(input);
    } catch (const Failure&) {
    } catch (const tavrin::ETextEncoding&) {
    }
    return std::nullopt;
  }
  // A payload as output text, written to sink a piece at a time where the
  // output is UTF-8 (or raw bytes): a large text is then held only once.
  void WriteOutput(tavrin::TPayload payload, const std::function<void(const char*, size_t)>& sink) const {
    if (Encoding.empty()) {
      sink(payload.Bytes.data(), payload.Bytes.size());
    } else if (NamesUtf8(Encoding)) {
      if (!tavrin::WriteTextOfPayload(payload, sink)) throw NotValid(payload.Form);
    } else {
      const std::string text = OutputOf(std::move(payload));
      sink(text.data(), text.size());
    }
  }
  // A payload as output text.
  std::string OutputOf(tavrin::TPayload payload) const {
    if (Encoding.empty()) return std::move(payload.Bytes);
    const tavrin::TPayloadForm form = payload.Form;
    std::string utf8, out;
    if (!tavrin::TextOfPayload(std::move(payload), utf8)) throw NotValid(form);
    if (NamesUtf8(Encoding)) return utf8;
    if (!tavrin::ConvertText(utf8, "UTF-8", Encoding, out))
      throw Failure{kError, "the decrypted text has characters that " + Encoding +
                                " cannot show (use --encoding UTF-8, or --raw)"};
    return out;
  }
  // A name or key as the program keeps it: Shift-JIS bytes. Read from
  // standard input or a file, or given as an argument.
  std::string StoreTextOf(const std::string& text, const char* what, bool argument = false) const {
    const std::string& encoding = argument ? ArgEncoding : Encoding;
    if (encoding.empty()) return text;
    std::string sjis;
    if (!tavrin::ConvertText(ToUtf8(text, what, encoding), "UTF-8", "CP932", sjis))
      throw Failure{kError, std::string(what) + " has characters that Shift-JIS cannot hold (or use --raw)"};
    return sjis;
  }
  // A name from a store, for the terminal; its bytes when it has no text form.
  std::string ShownName(const std::string& sjis) const {
    std::string utf8, out;
    if (Encoding.empty() || !tavrin::ConvertText(sjis, "CP932", "UTF-8", utf8) ||
        !tavrin::ConvertText(utf8, "UTF-8", Encoding, out))
      return sjis;
    return out;
  }

 private:
  static Failure NotValid(tavrin::TPayloadForm form) {
    return Failure{kError, "the decrypted text is not valid " +
                               std::string(form == tavrin::TPayloadForm::Utf8 ? "UTF-8" : "Shift-JIS") +
                               " (use --raw for its bytes)"};
  }
  static bool NamesUtf8(std::string name) {
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name == "UTF-8" || name == "UTF8";
  }
  // Text in UTF-8 is taken as it is: the payload rule checks it.
  static std::string ToUtf8(std::string text, const std::string& what,
                            const std::string& encoding) {
    if (NamesUtf8(encoding)) return text;
    std::string utf8;
    if (!tavrin::ConvertText(text, encoding, "UTF-8", utf8))
      throw Failure{kError, what + " is not valid " + encoding +
                                " text (name its encoding with --encoding, or use --raw)"};
    return utf8;
  }
};

bool StdinIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdin)) != 0;
#else
  return isatty(STDIN_FILENO) != 0;
#endif
}

constexpr char kZeroByte[] = "the input holds a zero byte, which armour cannot carry";

// With refuseZero, input holding a zero byte fails as soon as one is read,
// not after the whole of it.
std::string ReadAllStdin(bool refuseZero) {
  // Read straight into the string; a file on stdin fills it at once (one
  // byte more than its size, to see its end without growing).
  struct stat st {};
  size_t size = 1 << 16;
  if (fstat(fileno(stdin), &st) == 0 && (st.st_mode & S_IFMT) == S_IFREG && st.st_size > 0)
    size = static_cast<size_t>(st.st_size) + 1;
  std::string data(size, '\0');
  size_t have = 0, got;
  do {
    if (have == data.size()) data.resize(data.size() * 2);
    got = std::fread(data.data() + have, 1, data.size() - have, stdin);
    if (refuseZero && std::memchr(data.data() + have, '\0', got)) throw Failure{kError, kZeroByte};
    have += got;
  } while (got > 0);
  if (std::ferror(stdin)) throw Failure{kError, "cannot read standard input: " + SystemReason(errno)};
  data.resize(have);
  return data;
}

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
  explicit TInput(std::string&& text) : FText(std::move(text)), FView(FText) {}
  ~TInput() { Release(); }
  TInput(const TInput&) = delete;
  TInput& operator=(const TInput&) = delete;

  std::string_view View() const { return FView; }
  // The bytes as a string of their own; the input is let go.
  std::string Take() {
    std::string bytes = FMap ? std::string(FView) : std::move(FText);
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
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    for (size_t at = 0;;) {
      const size_t got = ReadAt(at, buffer.get(), kPiece);
      if (got == 0 && at > 0) return true;
      const TPieceAnswer answer = take({buffer.get(), got});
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
    std::string().swap(FText);
    FView = {};
  }

 private:
  void* FMap = nullptr;
  size_t FMapSize = 0;
  off_t FStart = 0;  // where the view begins in the file
  size_t FReleased = 0;  // the mapped file's first bytes already given back
  std::string FText;
  std::string_view FView;
};

void WriteBytes(const char* bytes, size_t n) {
  if (std::fwrite(bytes, 1, n, stdout) != n)
    throw Failure{kError, "cannot write standard output: " + SystemReason(errno)};
}

void FlushStdout() {
  if (std::fflush(stdout) != 0) throw Failure{kError, "cannot write standard output: " + SystemReason(errno)};
}

void WriteStdout(const std::string& bytes) {
  WriteBytes(bytes.data(), bytes.size());
  FlushStdout();
}

std::string StripLineEnd(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A file that an option names must be there (by the system's own rules
// for names: any character on Windows too).
void MustExist(const std::string& fileName, const char* what) {
  if (!fileName.empty() && !tavrin::FileExists(fileName))
    throw Failure{kError, std::string("no ") + what + " " + fileName};
}

std::string FirstLineOf(const std::string& fileName) {
  std::vector<uint8_t> bytes;
  try {
    bytes = tavrin::ReadStoreFile(fileName, false);
  } catch (const tavrin::EInOutError& e) {
    throw Failure{kError, "cannot read key file " + fileName + ": " + FileReason(e.ErrorCode)};
  }
  const std::string text(bytes.begin(), bytes.end());
  return StripLineEnd(text.substr(0, text.find('\n')));
}

// A line from the terminal without echo, or a plain line from a pipe.
std::string ReadSecretLine(const char* prompt, bool terminal) {
  std::string line;
  if (!terminal) {
    if (!std::getline(std::cin, line)) return "";
    return StripLineEnd(line);
  }
  std::cerr << prompt << std::flush;
#ifdef _WIN32
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  GetConsoleMode(in, &mode);
  SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::getline(std::cin, line);
  SetConsoleMode(in, mode);
#else
  termios old {};
  tcgetattr(STDIN_FILENO, &old);
  termios quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  std::getline(std::cin, line);
  tcsetattr(STDIN_FILENO, TCSANOW, &old);
#endif
  std::cerr << '\n';
  return StripLineEnd(line);
}

struct KeyOptions {
  std::string settings, store, entry, keyFile, subKeyFile;
};

void AddKeyOptions(CLI::App* cmd, KeyOptions& k) {
  cmd->add_option("--settings", k.settings, "settings file whose CIPHER section gives the keys");
  auto* store = cmd->add_option("--store", k.store, "store file of password entries");
  auto* entry = cmd->add_option("--entry", k.entry, "name of the entry whose keys are used");
  auto* keyFile = cmd->add_option("--key-file", k.keyFile, "file whose first line is the master key");
  auto* subFile = cmd->add_option("--sub-key-file", k.subKeyFile, "file whose first line is the sub key");
  store->needs(entry);
  entry->needs(store);
  subFile->needs(keyFile);
  keyFile->excludes(store);
}

void LoadSettings(const std::string& settings) {
  if (!settings.empty()) tavrin::LoadCipherSettings(settings);
}

// Commands that only read a store open it for reading only.
void LoadStore(TPasswdList& list, const std::string& store, bool readOnly) {
  try {
    list.LoadFromFile(store, readOnly);
  } catch (const tavrin::EStoreRefused& e) {
    throw Failure{kError, e.what()};
  } catch (const tavrin::EInOutError& e) {
    const std::string why = FileReason(e.ErrorCode);
    throw Failure{kError, "cannot " + std::string(readOnly ? "read" : "open for writing") + " store " +
                              store + ": " + why};
  }
}

// The cipher of the keys the options name; with no key option, that of
// the default key.
TTextCipher CipherOf(const KeyOptions& k, const TTextIo& io) {
  MustExist(k.settings, "settings file");
  MustExist(k.store, "store file");
  MustExist(k.keyFile, "key file");
  MustExist(k.subKeyFile, "sub key file");
  LoadSettings(k.settings);
  if (!k.store.empty()) {
    TPasswdList list;  // made after the settings: it takes their store key
    LoadStore(list, k.store, true);
    list.FActive = list.IndexOfName(io.StoreTextOf(k.entry, "the entry name", true));
    if (list.FActive < 0) throw Failure{kNotArmour, "no entry named \"" + k.entry + "\" in " + k.store};
    return list.Cipher();
  }
  if (k.keyFile.empty()) return TTextCipher();
  const std::string master = io.StoreTextOf(FirstLineOf(k.keyFile), "the master key");
  const std::string sub =
      k.subKeyFile.empty() ? "" : io.StoreTextOf(FirstLineOf(k.subKeyFile), "the sub key");
  // An empty master key would silently be the shared default key.
  if (master.empty()) throw Failure{kError, "the key file's first line is empty: " + k.keyFile};
  if (master.size() > 16 || sub.size() > 16) throw Failure{kError, "a key has at most 16 bytes"};
  return TTextCipher(master, sub);
}

using TSink = tavrin::TCrypt::TTextSink;

// Writes the armour of payload bytes to out, piece by piece; text with a
// zero byte is refused, as the armour cannot carry it.
void Encrypt(TTextCipher& cipher, tavrin::TPayloadForm form, std::string_view bytes, const TSink& out = WriteBytes,
             const TTextCipher::TTextPassed& passed = {}) {
  if (!EveryPiece(bytes, passed,
                  [](std::string_view p) { return p.find('\0') == std::string_view::npos; }))
    throw Failure{kError, kZeroByte};
  cipher.EncryptTo(bytes, form, out, passed);
}

void Encrypt(TTextCipher& cipher, const tavrin::TPayload& payload, const TSink& out = WriteBytes) {
  Encrypt(cipher, payload.Form, payload.Bytes, out);
}

// The payload of opened armour, or a Failure when it was cut short; with
// partial, the text its whole blocks hold, and a word that it is so.
tavrin::TPayload OpenedPayload(TTextCipher& cipher, tavrin::TOpened opened, bool partial) {
  cipher.ReleaseBuffer();  // unpacked: room for the output's conversion
  if (opened.CutShort) {
    if (!partial) throw Failure{kNotArmour, "the armoured text is cut short"};
    std::cerr << "tavrin-cli: the armoured text is cut short; only the text of its whole blocks follows\n";
  }
  return std::move(opened.Payload);
}

// The payload of armour, or a Failure when it is not armour under the keys
// or was cut short. With partial, a cut armour gives the text its whole
// blocks hold, and says so. armourRead lets the armour go once it is
// decoded, armourPassed the part of it already read.
tavrin::TPayload OpenArmour(TTextCipher& cipher, std::string_view armour, bool partial,
                            const std::function<void()>& armourRead,
                            const std::function<void(size_t)>& armourPassed = {}) {
  if (!cipher.IsEncrypted(armour))
    throw Failure{kNotArmour, "the input is not armoured text under these keys"};
  return OpenedPayload(cipher, cipher.Open(armour, armourRead, armourPassed), partial);
}

// The payload of armour that fills a regular file, read a piece at a time
// into one buffer: mapped, each page would cost the system more than the
// copy does, and so the input is read once. Nothing when the file does not
// begin with armour under the keys, or (asciiOnly) holds a byte past ASCII
// among the armour: the text road decides then.
std::optional<tavrin::TPayload> OpenFileArmour(TTextCipher& cipher, const TInput& input, bool asciiOnly,
                                               bool partial) {
  if (!input.IsFile()) return std::nullopt;
  std::optional<TTextCipher::TOpener> opener;
  const bool read = input.ReadInPieces([&](std::string_view piece) {
    if (!opener) {
      const std::string_view firstLine = piece.substr(0, 72);
      if ((asciiOnly && !tavrin::IsAscii(firstLine)) || !cipher.IsEncrypted(firstLine)) return TInput::kStop;
      opener.emplace(cipher, input.View().size());
    }
    if (asciiOnly && !tavrin::IsAscii(piece)) return TInput::kStop;
    return opener->Put(piece.data(), piece.size()) ? TInput::kMore : TInput::kEnough;
  });
  if (!read) return std::nullopt;
  return OpenedPayload(cipher, opener->Finish(), partial);
}

// The text with the armour inside it opened (quoted, indented, among other
// lines), or a Failure when an armour in it was cut short; with partial,
// such an armour gives the text its whole blocks hold, and says so.
// literalText gives the text around the armour; empty: as it stands.
std::string OpenedInText(TTextCipher& cipher, std::vector<tavrin::TTextPiece> pieces, bool partial,
                         const TTextIo& io, const std::function<std::string(std::string_view)>& literalText = {}) {
  cipher.ReleaseBuffer();
  if (tavrin::AnyCutShort(pieces)) {
    if (!partial) throw Failure{kNotArmour, "the armoured text in the input is cut short"};
    std::cerr << "tavrin-cli: the armoured text in the input is cut short; only the text of its whole blocks "
                 "takes its place\n";
  }
  return tavrin::JoinPieces(
      std::move(pieces), [&io](tavrin::TPayload payload) { return io.OutputOf(std::move(payload)); }, literalText);
}

// The Shift-JIS payload of a large UTF-8 text file that is not ASCII, read
// a piece at a time and never held but as its payload: what PayloadOfText
// makes of such a text. Nothing when the text is anything else (ASCII, not
// all Shift-JIS, no UTF-8): the whole text then goes the usual road.
std::optional<std::string> ShiftJisOfFile(const TTextIo& io, const TInput& input) {
  if (io.Encoding.empty() || !io.AsciiIsPayload() || !input.IsFile() ||
      input.View().size() < tavrin::kShiftJisTableMin)
    return std::nullopt;
  std::optional<tavrin::TShiftJisEncoder> encoder;
  const bool read = input.ReadInPieces([&](std::string_view piece) {
    // Mostly ASCII, most likely all: mapped, it is its own payload.
    if (!encoder && tavrin::IsAscii(piece)) return TInput::kStop;
    if (!encoder) encoder.emplace(input.View().size());
    return encoder->Put(piece) ? TInput::kMore : TInput::kStop;
  });
  std::string sjis;
  if (!read || !encoder || !encoder->Finish(sjis)) return std::nullopt;
  return sjis;
}

// What the process road made of a text.
enum class TProcessed { Encrypted, Decrypted };

// The payload the process road looks at: armour is recognised on the
// payload, as the program does; input that is no text in its encoding is
// looked at as bytes.
struct TLooked {
  std::string Owned;
  std::optional<tavrin::TPayload> Payload;
  std::string_view View;
  bool Kept = false;

  TLooked(const TTextIo& io, TInput& input) {
    if (auto sjis = ShiftJisOfFile(io, input)) {
      input.Release();
      Payload = tavrin::TPayload{tavrin::TPayloadForm::ShiftJis, std::move(*sjis)};
      View = Payload->Bytes;
      return;
    }
    View = input.View();
    Kept = io.KeepsBytes(View, input.Dropping());
    if (Kept) return;
    Owned = input.Take();
    Payload = io.TryPayloadOf(Owned);
    View = Payload ? std::string_view(Payload->Bytes) : std::string_view(Owned);
  }
  TLooked(const TLooked&) = delete;
  TLooked& operator=(const TLooked&) = delete;
};

bool Detect(TTextCipher& cipher, const TTextIo& io, TInput& input) {
  const TLooked looked(io, input);
  return cipher.IsEncrypted(looked.View) || tavrin::HoldsArmour(looked.View, cipher);
}

// What watch mode does to one text: armour under the keys, whole or inside
// the text, opens; anything else is sealed. The result goes to out.
TProcessed ProcessInput(TTextCipher& cipher, const TTextIo& io, TInput& input, bool partial, const TSink& out) {
  const auto write = [&out](const std::string& text) { out(text.data(), text.size()); };
  // Armour is ASCII: in a file in UTF-8 (or raw bytes) it is its own payload.
  if (io.AsciiIsPayload()) {
    if (auto payload = OpenFileArmour(cipher, input, !io.Encoding.empty(), partial)) {
      input.Release();
      io.WriteOutput(std::move(*payload), out);
      return TProcessed::Decrypted;
    }
  }
  TLooked looked(io, input);
  if (cipher.IsEncrypted(looked.View)) {
    io.WriteOutput(OpenArmour(
        cipher, looked.View, partial,
        [&] {
          input.Release();
          looked.Payload.reset();
          std::string().swap(looked.Owned);
        },
        [&](size_t n) {
          if (looked.Kept) input.Passed(n);
        }),
        out);
    return TProcessed::Decrypted;
  }
  std::vector<tavrin::TTextPiece> pieces = tavrin::FindArmour(
      looked.View, cipher, looked.Kept ? input.Dropping() : TTextCipher::TTextPassed());
  if (!pieces.empty()) {
    // Armour is letters on lines of their own, the same in every form
    // of the text; the text around it goes back to the output's.
    std::function<std::string(std::string_view)> literal;
    if (looked.Payload)
      literal = [&io, form = looked.Payload->Form](std::string_view text) {
        return io.OutputOf({form, std::string(text)});
      };
    write(OpenedInText(cipher, std::move(pieces), partial, io, literal));
    return TProcessed::Decrypted;
  }
  if (looked.Kept)
    Encrypt(cipher, tavrin::TPayloadForm::ShiftJis, looked.View, out, input.Dropping());
  else if (looked.Payload)
    Encrypt(cipher, *looked.Payload, out);
  else
    Encrypt(cipher, io.PayloadOf(std::move(looked.Owned)), out);  // fails with the reason
  return TProcessed::Encrypted;
}

#ifndef _WIN32
struct TWatchFlags {
  bool Paused, Once, Verbose;
};

// The clipboard watch, with the process road as its transform: the
// clipboard's text is UTF-8 whatever the locale. Wayland's data-control
// comes first where the compositor has it (under XWayland the X11 clipboard
// is only a bridge to it); else the X display.
int Watch(TTextCipher cipher, const TWatchFlags& flags) {
#if defined(TAVRIN_X11_WATCH) || defined(TAVRIN_WAYLAND_WATCH)
  const TTextIo utf8{"UTF-8", "UTF-8"};
  const tavrin::cli::TTransform transform = [&](std::string text) {
    tavrin::cli::TTransformed result;
    TInput input(std::move(text));
    try {
      const TProcessed done = ProcessInput(cipher, utf8, input, false,
                                           [&result](const char* bytes, size_t n) { result.Text.append(bytes, n); });
      result.Private = done == TProcessed::Decrypted;
    } catch (const Failure& f) {
      throw tavrin::cli::ECopyRefused(f.code, f.message);
    }
    cipher.ReleaseBuffer();
    return result;
  };
  const tavrin::cli::TWatchOptions options{flags.Paused, flags.Once, flags.Verbose};
#ifdef TAVRIN_WAYLAND_WATCH
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) {
    std::string why;
    if (const std::optional<int> code = tavrin::cli::WatchWaylandClipboard(transform, options, why)) return *code;
#ifdef TAVRIN_X11_WATCH
    const char* x11 = std::getenv("DISPLAY");
    if (!x11 || !*x11) throw Failure{kError, why + "; run the watch under XWayland (with DISPLAY set)"};
    if (flags.Verbose) std::cerr << "tavrin-cli: " << why << "; the X11 clipboard of XWayland is watched\n";
#else
    throw Failure{kError, why + "; this tavrin-cli was built without the X11 watch, which XWayland would need"};
#endif
  }
#endif
#ifdef TAVRIN_X11_WATCH
  return tavrin::cli::WatchX11Clipboard(transform, options);
#else
  throw Failure{kError, "watch needs a Wayland compositor with data-control (WAYLAND_DISPLAY is not set); this "
                        "tavrin-cli was built without the X11 watch (install libx11-dev and libxfixes-dev, and "
                        "build again)"};
#endif
#else
  (void)cipher;
  (void)flags;
  throw Failure{kError, "this tavrin-cli was built without the watch (install libx11-dev and libxfixes-dev, or "
                        "libwayland-dev, and build again)"};
#endif
}
#endif

int Run(int argc, char** argv) {
  CLI::App app{"Encrypts and decrypts text as KettrinLite. does on the clipboard.\n"
               "Text on standard input and output is in the locale's encoding (or --encoding);\n"
               "armour carries it as Shift-JIS whenever it can, else as UTF-8."};
  app.name("tavrin-cli");
  app.footer(kExitCodes);
  app.set_version_flag("--version", std::string("tavrin-cli ") + TAVRIN_VERSION_TEXT);
  app.require_subcommand(1);
  app.fallthrough();  // --encoding and --raw also after the command

  std::string encoding;
  bool raw = false;
  auto* encodingOption =
      app.add_option("--encoding", encoding, "encoding of standard input and output (default: the locale's)");
  app.add_flag("--raw", raw, "move bytes unchanged, as the format's own Shift-JIS")->excludes(encodingOption);

  KeyOptions keys;
  bool partial = false;
  CLI::App* encrypt = app.add_subcommand("encrypt", "armour the input under the keys");
  CLI::App* decrypt = app.add_subcommand(
      "decrypt", "plain text of armour under the keys; armour quoted or among other lines opens in place");
  CLI::App* process = app.add_subcommand(
      "process", "decrypt when the input is or holds armour under the keys, else encrypt");
  CLI::App* detect = app.add_subcommand(
      "detect", "exit 0 when the input is or holds armour under the keys, 1 when not");
  for (CLI::App* cmd : {encrypt, decrypt, process, detect}) {
    AddKeyOptions(cmd, keys);
    cmd->footer(kExitCodes);
  }
  for (CLI::App* cmd : {decrypt, process})
    cmd->add_flag("--partial", partial, "of armour cut short, print the text its whole blocks hold");
#ifndef _WIN32
  // The Windows program is the watch there.
  bool paused = false, once = false, verbose = false;
  CLI::App* watch = app.add_subcommand(
      "watch", "on the Wayland or X11 clipboard, replace each copy as process would, until SIGINT or SIGTERM");
  AddKeyOptions(watch, keys);
  watch->add_flag("--paused", paused, "start paused (SIGUSR1 pauses and resumes)");
  watch->add_flag("--once", once, "process the clipboard as it is now and end");
  watch->add_flag("--verbose", verbose, "tell every change on standard error (never the text)");
  watch->footer(kExitCodes);
#endif

  CLI::App* entries = app.add_subcommand("entries", "list, add or delete password entries");
  entries->require_subcommand(1);
  entries->fallthrough();
  std::string store, name, settings;
  CLI::App* list = entries->add_subcommand("list", "entry names, one a line, in file order");
  CLI::App* add = entries->add_subcommand(
      "add", "add an entry or replace its keys; keys are read from the terminal without echo, "
             "or as two lines (master, sub) from standard input");
  CLI::App* del = entries->add_subcommand("delete", "delete an entry");
  for (CLI::App* cmd : {list, add, del}) {
    cmd->add_option("--store", store, "store file of password entries")->required();
    cmd->add_option("--settings", settings, "settings file whose CIPHER section gives the keys");
    cmd->footer(kExitCodes);
  }
  list->callback([&] {});
  add->add_option("NAME", name, "entry name (at most 16 bytes as Shift-JIS)")->required();
  del->add_option("NAME", name, "entry name")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kError;
  }
  // Arguments come in the locale's encoding whatever --encoding says; on
  // Windows main() has made them UTF-8.
#ifdef _WIN32
  const std::string argEncoding = "UTF-8";
#else
  const std::string argEncoding = LocaleEncoding();
#endif
  const TTextIo io{raw ? std::string() : encoding.empty() ? LocaleEncoding() : encoding,
                   raw ? std::string() : argEncoding};
  if (!io.Encoding.empty()) {
    std::string probe;
    if (!tavrin::ConvertText("", io.Encoding, "UTF-8", probe))
      throw Failure{kError, "unknown encoding " + io.Encoding};
  }

#ifndef _WIN32
  if (watch->parsed()) return Watch(CipherOf(keys, io), {paused, once, verbose});
#endif
  if (encrypt->parsed() || decrypt->parsed() || process->parsed() || detect->parsed()) {
    TTextCipher cipher = CipherOf(keys, io);
    TInput input(encrypt->parsed());
    // An empty text is left alone: there is nothing to hide or to open.
    if (input.View().empty() && (encrypt->parsed() || process->parsed())) return kDone;
    if (encrypt->parsed()) {
      if (auto sjis = ShiftJisOfFile(io, input))
        Encrypt(cipher, tavrin::TPayloadForm::ShiftJis, *sjis);
      else if (io.KeepsBytes(input.View(), input.Dropping()))
        Encrypt(cipher, tavrin::TPayloadForm::ShiftJis, input.View(), WriteBytes, input.Dropping());
      else
        Encrypt(cipher, io.PayloadOf(input.Take()));
    } else if (decrypt->parsed()) {
      // The decrypt command looks at the input as bytes, whatever they are.
      if (auto payload = OpenFileArmour(cipher, input, false, partial)) {
        input.Release();
        io.WriteOutput(std::move(*payload), WriteBytes);
      } else if (cipher.IsEncrypted(input.View())) {
        io.WriteOutput(OpenArmour(
                           cipher, input.View(), partial, [&input] { input.Release(); },
                           [&input](size_t n) { input.Passed(n); }),
                       WriteBytes);
      } else {
        std::vector<tavrin::TTextPiece> pieces =
            tavrin::FindArmour(input.View(), cipher, input.Dropping());
        if (pieces.empty()) throw Failure{kNotArmour, "the input is not armoured text under these keys"};
        WriteStdout(OpenedInText(cipher, std::move(pieces), partial, io));
      }
    } else if (detect->parsed()) {
      return Detect(cipher, io, input) ? kDone : kNotArmour;
    } else {
      ProcessInput(cipher, io, input, partial, WriteBytes);
    }
    FlushStdout();
    return kDone;
  }

  MustExist(settings, "settings file");
  LoadSettings(settings);
  TPasswdList passwords;  // made after the settings: it takes their store key
  if (tavrin::PathExists(store) && !tavrin::FileExists(store))
    throw Failure{kError, "not a store file (a folder, or another kind of entry): " + store};
  if (list->parsed()) {
    if (!tavrin::FileExists(store)) throw Failure{kError, "no store file " + store};
    LoadStore(passwords, store, true);
    std::string out;
    for (int32_t i = 0; i < passwords.Count(); ++i) out += io.ShownName(passwords.GetName(i)) + "\n";
    WriteStdout(out);
    return kDone;
  }
  const std::string storedName = io.StoreTextOf(name, "the entry name", true);
  tavrin::TPasswdRec rec{};
  if (add->parsed()) {
    if (storedName.empty() || storedName.size() > 16) throw Failure{kError, "a name has 1 to 16 bytes"};
    const bool terminal = StdinIsTerminal();
    const std::string master = io.StoreTextOf(ReadSecretLine("Master key: ", terminal), "the master key");
    const std::string sub = io.StoreTextOf(ReadSecretLine("Sub key (empty for none): ", terminal), "the sub key");
    if (master.empty() || master.size() > 16) throw Failure{kError, "a master key has 1 to 16 bytes"};
    if (sub.size() > 16) throw Failure{kError, "a sub key has at most 16 bytes"};
    rec.Name.Set(storedName);
    rec.MasterKey.Set(master);
    rec.SubKey.Set(sub);
  }
  // Loaded, changed and saved under the store's lock: other writers wait.
  int backupError = 0;
  try {
    backupError = passwords.UpdateFile(store, [&](TPasswdList& stored) {
      if (add->parsed()) {
        stored.Put(rec);
        stored.Sort();
        return;
      }
      const int32_t index = stored.IndexOfName(storedName);
      if (index < 0) throw Failure{kNotArmour, "no entry named \"" + name + "\" in " + store};
      stored.Delete(index);
    });
  } catch (const tavrin::EStoreRefused& e) {
    throw Failure{kError, e.what()};
  } catch (const tavrin::EStoreBusy&) {
    throw Failure{kError, "cannot change store " + store + ": another writer has held it for over " +
                              std::to_string(tavrin::kStoreLockWait / 1000) + " s; try again"};
  } catch (const tavrin::EInOutError& e) {
    const std::string which = e.FileName == store ? "" : " (" + e.FileName + ")";
    throw Failure{kError, "cannot change store " + store + which + ": " + FileReason(e.ErrorCode)};
  }
  if (backupError != 0)
    std::cerr << "tavrin-cli: warning: the previous store could not be kept as " << store
              << ".bak: " << FileReason(backupError) << '\n';
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // The large buffers here come one after another (input, work buffer,
  // output): memory one gives back is kept for the next, not returned and
  // faulted in again page by page.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  // The arguments as Windows has them, in Unicode, made UTF-8: the ANSI
  // ones would have lost what the code page cannot hold.
  std::vector<std::string> utf8Args;
  std::vector<char*> utf8Argv;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    const std::unique_ptr<LPWSTR, void (*)(LPWSTR*)> owned(wide, [](LPWSTR* p) { LocalFree(p); });
    try {
      for (int i = 0; i < argc; ++i) utf8Args.push_back(tavrin::Utf8OfWide(wide[i], std::wcslen(wide[i])));
    } catch (const tavrin::ETextEncoding&) {
      // A lone surrogate (a name Windows allows) has no UTF-8 form.
      std::cerr << "tavrin-cli: argument " << utf8Args.size() << " is no valid Unicode text\n";
      return kError;
    }
    for (std::string& a : utf8Args) utf8Argv.push_back(a.data());
    utf8Argv.push_back(nullptr);
    argv = utf8Argv.data();
  }
#endif
  int code;
  try {
    code = Run(argc, argv);
  } catch (const Failure& f) {
    std::cerr << "tavrin-cli: " << f.message << '\n';
    code = f.code;
  } catch (const std::exception& e) {
    std::cerr << "tavrin-cli: " << e.what() << '\n';
    code = kError;
  }
  // What was written must reach its file: a failed write or close (help
  // and version text included) is a failure too.
  const bool written = std::cout.flush().good() && !std::ferror(stdout);
  if ((std::fclose(stdout) != 0 || !written) && code == kDone) {
    std::cerr << "tavrin-cli: cannot write standard output: " << SystemReason(errno) << '\n';
    code = kError;
  }
  return code;
}
