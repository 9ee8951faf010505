// The options that name the keys (a key file, a store's entry, the
// settings), and the cipher they make.
#pragma once

#include <string>

#include "cli/text_io.h"
#include "store/passwd_list.h"
#include "text/text_cipher.h"
#include "text/transform.h"

namespace CLI {
class App;
}

namespace tavrin::cli {

struct KeyOptions {
  std::string settings, store, entry, keyFile, subKeyFile, passphraseFile;
};

void AddKeyOptions(CLI::App* cmd, KeyOptions& k);

// A file that an option names must be there (by the system's own rules
// for names: any character on Windows too).
void MustExist(const std::string& fileName, const char* what);
// The settings file's keys, when one is named.
void LoadSettings(const std::string& settings);
// A protected store opens by the Secret Service, the passphrase file, or
// the terminal.
void MayUnlock(TPasswdList& list, const std::string& passphraseFile);
// Commands that only read a store open it for reading only.
void LoadStore(TPasswdList& list, const std::string& store, bool readOnly);
// The keys the options name, by the kind of the store's entry: a key
// file's or a Keys entry's master and sub key, an age entry's age keys
// (every identity of the store opens); with no key option, the default
// key.
TEntryKeys EntryKeysOf(const KeyOptions& k, const TTextIo& io);

}  // namespace tavrin::cli
