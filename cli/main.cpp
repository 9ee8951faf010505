// tavrin-cli: the clipboard transform without the clipboard, and the
// password store without the window. Same formats as the program.
#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "store/cipher_settings.h"
#include "store/idlist.h"
#include "store/platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

using tavrin::TPasswdList;

// Exit codes: 0 done, 1 the input is not armour / no such entry, 2 usage
// or file errors.
struct Failure {
  int code;
  std::string message;
};

bool StdinIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdin)) != 0;
#else
  return isatty(STDIN_FILENO) != 0;
#endif
}

std::string ReadAllStdin() {
  std::string data;
  // A file on stdin: read it into a string of its size at once.
  struct stat st {};
  if (fstat(fileno(stdin), &st) == 0 && (st.st_mode & S_IFMT) == S_IFREG && st.st_size > 0)
    data.reserve(static_cast<size_t>(st.st_size));
  char chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) data.append(chunk, got);
  return data;
}

void WriteStdout(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

std::string StripLineEnd(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string FirstLineOf(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw Failure{2, "cannot read key file " + fileName};
  std::string line;
  std::getline(in, line);
  return StripLineEnd(line);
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
  cmd->add_option("--settings", k.settings, "settings file whose CIPHER section gives the keys")
      ->check(CLI::ExistingFile);
  auto* store = cmd->add_option("--store", k.store, "store file of password entries")
                    ->check(CLI::ExistingFile);
  auto* entry = cmd->add_option("--entry", k.entry, "name of the entry whose keys are used");
  auto* keyFile = cmd->add_option("--key-file", k.keyFile, "file whose first line is the master key")
                      ->check(CLI::ExistingFile);
  auto* subFile = cmd->add_option("--sub-key-file", k.subKeyFile,
                                  "file whose first line is the sub key")
                      ->check(CLI::ExistingFile);
  store->needs(entry);
  entry->needs(store);
  subFile->needs(keyFile);
  keyFile->excludes(store);
}

void LoadSettings(const std::string& settings) {
  if (!settings.empty()) tavrin::LoadCipherSettings(settings);
}

void LoadStore(TPasswdList& list, const std::string& store) {
  try {
    list.LoadFromFile(store);
  } catch (const tavrin::EInOutError& e) {
    throw Failure{2, std::string("cannot read store: ") + e.what()};
  }
}

// Makes the list's active entry carry the keys the options name; with no
// key option, no entry is active and the default key applies.
void SelectKeys(TPasswdList& list, const KeyOptions& k) {
  LoadSettings(k.settings);
  list.FStoreKey = tavrin::StoreKey();
  if (!k.store.empty()) {
    LoadStore(list, k.store);
    list.FActive = list.IndexOfName(k.entry);
    if (list.FActive < 0) throw Failure{2, "no entry named \"" + k.entry + "\" in " + k.store};
  } else if (!k.keyFile.empty()) {
    tavrin::TPasswdRec rec{};
    rec.Name.Set("key file");
    const std::string master = FirstLineOf(k.keyFile);
    const std::string sub = k.subKeyFile.empty() ? "" : FirstLineOf(k.subKeyFile);
    if (master.size() > 16 || sub.size() > 16)
      throw Failure{2, "a key has at most 16 bytes"};
    rec.MasterKey.Set(master);
    rec.SubKey.Set(sub);
    list.Put(rec);
    list.FActive = 0;
  }
}

// The armour of text under the active keys; text with a zero byte is
// refused, as the armour cannot carry it.
std::string Encrypt(TPasswdList& list, const std::string& text) {
  if (text.find('\0') != std::string::npos)
    throw Failure{2, "the input holds a zero byte, which armour cannot carry"};
  return list.EncryptText(text);
}

// The plain text of armour under the active keys, or a Failure when it is
// not armour under them or was cut short.
std::string Decrypt(TPasswdList& list, const std::string& armour) {
  if (!list.IsEncrypted(armour))
    throw Failure{1, "the input is not armoured text under these keys"};
  const std::string text = list.DecryptText(armour);
  const uint8_t* header = list.FCrypt.FBuffer.get();
  const int32_t claimed = static_cast<int32_t>(header[8] | header[9] << 8 | header[10] << 16 |
                                               static_cast<uint32_t>(header[11]) << 24);
  // Only whole blocks were decoded: letters of a cut block are no text.
  if (claimed > list.FCrypt.FDataLen / 8 * 8 - 16)
    throw Failure{1, "the armoured text is cut short"};
  return text;
}

int Run(int argc, char** argv) {
  CLI::App app{"Encrypts and decrypts text as KettrinLite. does on the clipboard.\n"
               "Text comes on standard input and goes to standard output unchanged in its bytes."};
  app.name("tavrin-cli");
  app.require_subcommand(1);

  KeyOptions keys;
  CLI::App* encrypt = app.add_subcommand("encrypt", "armour the input under the keys");
  CLI::App* decrypt = app.add_subcommand("decrypt", "plain text of armour under the keys");
  CLI::App* process = app.add_subcommand(
      "process", "decrypt when the input is armour under the keys, else encrypt");
  CLI::App* detect = app.add_subcommand(
      "detect", "exit 0 when the input is armour under the keys, 1 when not");
  for (CLI::App* cmd : {encrypt, decrypt, process, detect}) AddKeyOptions(cmd, keys);

  CLI::App* entries = app.add_subcommand("entries", "list, add or delete password entries");
  entries->require_subcommand(1);
  std::string store, name, settings;
  CLI::App* list = entries->add_subcommand("list", "entry names, one a line, in file order");
  CLI::App* add = entries->add_subcommand(
      "add", "add an entry or replace its keys; keys are read from the terminal without echo, "
             "or as two lines (master, sub) from standard input");
  CLI::App* del = entries->add_subcommand("delete", "delete an entry");
  for (CLI::App* cmd : {list, add, del}) {
    cmd->add_option("--store", store, "store file of password entries")->required();
    cmd->add_option("--settings", settings, "settings file whose CIPHER section gives the keys")
        ->check(CLI::ExistingFile);
  }
  list->callback([&] {});
  add->add_option("NAME", name, "entry name (at most 16 bytes)")->required();
  del->add_option("NAME", name, "entry name")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }

  TPasswdList passwords;
  if (encrypt->parsed() || decrypt->parsed() || process->parsed() || detect->parsed()) {
    SelectKeys(passwords, keys);
    if (encrypt->parsed()) {
      WriteStdout(Encrypt(passwords, ReadAllStdin()));
    } else if (decrypt->parsed()) {
      WriteStdout(Decrypt(passwords, ReadAllStdin()));
    } else if (detect->parsed()) {
      return passwords.IsEncrypted(ReadAllStdin()) ? 0 : 1;
    } else {
      const std::string text = ReadAllStdin();
      WriteStdout(passwords.IsEncrypted(text) ? Decrypt(passwords, text) : Encrypt(passwords, text));
    }
    return 0;
  }

  LoadSettings(settings);
  passwords.FStoreKey = tavrin::StoreKey();
  if (list->parsed()) {
    if (!tavrin::FileExists(store)) throw Failure{2, "no store file " + store};
    LoadStore(passwords, store);
    for (int32_t i = 0; i < passwords.Count(); ++i)
      WriteStdout(passwords.GetName(i) + "\n");
    return 0;
  }
  LoadStore(passwords, store);
  if (add->parsed()) {
    if (name.empty() || name.size() > 16) throw Failure{2, "a name has 1 to 16 bytes"};
    const bool terminal = StdinIsTerminal();
    const std::string master = ReadSecretLine("Master key: ", terminal);
    const std::string sub = ReadSecretLine("Sub key (empty for none): ", terminal);
    if (master.empty() || master.size() > 16) throw Failure{2, "a master key has 1 to 16 bytes"};
    if (sub.size() > 16) throw Failure{2, "a sub key has at most 16 bytes"};
    tavrin::TPasswdRec rec{};
    rec.Name.Set(name);
    rec.MasterKey.Set(master);
    rec.SubKey.Set(sub);
    passwords.Put(rec);
    passwords.Sort();
  } else {
    const int32_t index = passwords.IndexOfName(name);
    if (index < 0) throw Failure{1, "no entry named \"" + name + "\" in " + store};
    passwords.Delete(index);
  }
  try {
    passwords.SaveToFile(store);
  } catch (const tavrin::EInOutError& e) {
    throw Failure{2, std::string("cannot write store: ") + e.what()};
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  try {
    return Run(argc, argv);
  } catch (const Failure& f) {
    std::cerr << "tavrin-cli: " << f.message << '\n';
    return f.code;
  } catch (const std::exception& e) {
    std::cerr << "tavrin-cli: " << e.what() << '\n';
    return 2;
  }
}
