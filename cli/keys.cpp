// The options that name the keys, and the cipher they make.
#include "cli/keys.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <vector>

#include "cli/std_streams.h"
#include "store/cipher_settings.h"
#include "cli/passphrase.h"
#include "store/store_file.h"
#include "system/platform.h"

namespace tavrin::cli {

// An empty name means that the option was not given, and passes.
void MustExist(const std::string& fileName, const char* what) {
  if (!fileName.empty() && !tavrin::FileExists(fileName))
    throw Failure{kError, std::string("no ") + what + " " + fileName};
}

// A key file holds a key on its first line: a few bytes, never this many.
constexpr size_t kKeyFileMost = 64 << 10;

TSecretString FirstLineOf(const std::string& fileName) {
  std::vector<uint8_t> bytes;
  try {
    bytes = tavrin::ReadStoreFile(fileName, false, kKeyFileMost);
  } catch (const tavrin::EFileTooLarge& e) {
    throw Failure{kError, "the key file is larger than " + std::to_string(e.Most) + " bytes: " + fileName};
  } catch (const tavrin::EInOutError& e) {
    throw Failure{kError, "cannot read key file " + fileName + ": " + FileReason(e.ErrorCode)};
  }
  // Declared after bytes and so destroyed before it, which wipes the buffer while the vector still
  // owns it. This also covers whatever follows the first line in the file.
  const TWipeAtEnd wipeBytes(bytes.data(), bytes.size());
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Without a line break find returns npos, and substr then takes the whole text, so a file of one
  // unended line works too.
  return StripLineEnd(TSecretString(text.substr(0, text.find('\n'))));
}

void AddKeyOptions(CLI::App* cmd, KeyOptions& k) {
  cmd->add_option("--settings", k.settings, "settings file whose CIPHER section gives the keys");
  auto* store = cmd->add_option("--store", k.store, "store file of password entries");
  auto* entry = cmd->add_option("--entry", k.entry, "name of the entry whose keys are used");
  auto* keyFile = cmd->add_option("--key-file", k.keyFile, "file whose first line is the master key");
  auto* subFile = cmd->add_option("--sub-key-file", k.subKeyFile, "file whose first line is the sub key");
  auto* passphrase =
      cmd->add_option("--store-passphrase-file", k.passphraseFile,
                      "file whose first line opens a protected store (--passphrase-file is age's)");
  // A store and an entry are only accepted together. The sub key file needs the key file, which
  // excludes the store, so keys come from files or from an entry, never from both.
  store->needs(entry);
  entry->needs(store);
  passphrase->needs(store);
  subFile->needs(keyFile);
  keyFile->excludes(store);
}

void LoadSettings(const std::string& settings) {
  if (!settings.empty()) tavrin::LoadCipherSettings(settings);
}

void MayUnlock(TPasswdList& list, const std::string& passphraseFile) {
  // This only sets how the list is to be unlocked, so it must come before the list is loaded:
  // EntryKeysOf calls it ahead of LoadStore, RunEntries ahead of both LoadStore and UpdateFile.
  list.FUnlock = CommandLineUnlock(passphraseFile, LocaleEncoding());
}

// Turns the store's exceptions into a Failure with kError, so that callers have one type to
// handle.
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

TEntryKeys EntryKeysOf(const KeyOptions& k, const TTextIo& io) {
  // All the named files are checked before anything is loaded, so a mistyped name is reported
  // before a passphrase can be asked for.
  MustExist(k.settings, "settings file");
  MustExist(k.store, "store file");
  MustExist(k.keyFile, "key file");
  MustExist(k.subKeyFile, "sub key file");
  LoadSettings(k.settings);
  if (!k.store.empty()) {
    TPasswdList list;  // made after the settings: it takes their store key
    MayUnlock(list, k.passphraseFile);
    LoadStore(list, k.store, true);
    // Keys() works from the active entry, so it has to be set, and found, first; a negative index
    // means that no entry has this name.
    list.FActive = list.IndexOfName(io.StoreTextOf(k.entry, "the entry name", true).Plain());
    if (list.FActive < 0) throw Failure{kNotArmour, "no entry named \"" + k.entry + "\" in " + k.store};
    return list.Keys();
  }
  // With neither a store nor a key file the keys stay empty, which stands for the default key.
  if (k.keyFile.empty()) return {};
  const TSecretString master = io.StoreTextOf(FirstLineOf(k.keyFile), "the master key");
  const TSecretString sub =
      k.subKeyFile.empty() ? TSecretString() : io.StoreTextOf(FirstLineOf(k.subKeyFile), "the sub key");
  // An empty master key would silently be the shared default key.
  if (master.empty()) throw Failure{kError, "the key file's first line is empty: " + k.keyFile};
  // Measured in bytes after StoreTextOf, as in the entries command. An empty sub key is allowed
  // and is the same as naming no sub key file.
  if (master.size() > 16 || sub.size() > 16) throw Failure{kError, "a key has at most 16 bytes"};
  TEntryKeys keys;
  keys.MasterKey = master;
  keys.SubKey = sub;
  return keys;
}

}  // namespace tavrin::cli
