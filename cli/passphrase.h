// Passphrases for tavrin-cli: a file's first line or the terminal without
// echo, always as UTF-8 (what Argon2id hashes on every system), and the
// command line's way to open a protected store.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "store/protected_store.h"
#include "system/secret.h"

namespace tavrin::cli {

// The first line of fileName: UTF-8 as it is, else text in encoding (the
// locale's), made UTF-8. Throws std::runtime_error naming the file.
TSecretString PassphraseOfFile(const std::string& fileName, const std::string& encoding);

// A line typed at the terminal without echo, as UTF-8; nothing when
// standard input is no terminal.
std::optional<TSecretString> AskAtTerminal(const char* prompt, const std::string& encoding);

// A new passphrase: the file's first line, or typed twice at the
// terminal. Throws std::runtime_error when neither gives one.
TSecretString NewPassphrase(const std::string& fileName, const std::string& encoding);

// What opens a protected store here: the account (Windows) and the Secret
// Service (Linux) first, without a word; then the passphrase file, or the
// terminal (three tries).
std::shared_ptr<TStoreUnlock> CommandLineUnlock(const std::string& passphraseFile, const std::string& encoding);

}  // namespace tavrin::cli
