// The options that name age keys (recipients, identities, a passphrase),
// with age's own names, and the keys they make.
#pragma once

#include <string>
#include <vector>

#include "age/keys.h"
#include "system/secret.h"

namespace CLI {
class App;
}

namespace tavrin::cli {

struct AgeOptions {
  std::vector<std::string> recipients, recipientsFiles, identityFiles;
  bool passphrase = false;  // sealing: asked at the terminal
  std::string passphraseFile;
  bool binary = false;
};

// encrypt: what a text is sealed to. decrypt: what opens it. process and
// watch: both, a text sealed to the recipients and to the identities' own.
enum class TAgeUse { Seal, Open, Both };

void AddAgeOptions(CLI::App* cmd, AgeOptions& a, TAgeUse use);

// The keys the options name; files read and checked, a passphrase from its
// file or (sealing with --passphrase) typed twice at the terminal. To open
// with no identity and no passphrase file, a passphrase is asked at the
// terminal when a file turns out to need one.
TAgeKeys AgeKeysOf(const AgeOptions& a, TAgeUse use);

// A key file's text (an identity or recipients file), in memory that
// wipes itself; what names the file in a message.
TSecretString ReadKeyFile(const std::string& fileName, const char* what);
// A passphrase to seal with: the first line of fileName, or with none,
// typed twice at the terminal.
TSecretString NewAgePassphrase(const std::string& fileName);

// Whether any age option is given.
bool AgeGiven(const AgeOptions& a);

}  // namespace tavrin::cli
