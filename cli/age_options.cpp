// The age options and the keys they make.
#include "cli/age_options.h"

#include <CLI/CLI.hpp>

#include <memory>

#include "age/failure.h"
#include "age/key_files.h"
#include "age/limits.h"
#include "age/scrypt.h"
#include "age/x25519.h"
#include "cli/failure.h"
#include "cli/secret_prompt.h"
#include "system/platform.h"
#include "text/text_payload.h"

namespace tavrin::cli {

// Turns the age options of a command line into the recipients that seal and the identities that
// open. AddAgeOptions binds the options to an AgeOptions; after the parse AgeGiven tells whether
// one was used, and AgeKeysOf builds the keys. Key and passphrase files are read through
// ReadKeyFile. With nothing given to open with, TAskedPassphrase is put in and asks at the
// terminal once a file turns out to need it.
TSecretString ReadKeyFile(const std::string& fileName, const char* what) {
  if (!tavrin::FileExists(fileName)) throw Failure{kError, std::string("no ") + what + " " + fileName};
  std::vector<uint8_t> bytes;
  try {
    bytes = tavrin::ReadStoreFile(fileName, false);
  } catch (const tavrin::EInOutError& e) {
    throw Failure{kError, std::string("cannot read ") + what + " " + fileName + ": " + FileReason(e.ErrorCode)};
  }
  TSecretString text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Otherwise the vector would leave the file's secrets in freed memory; the copy in text has to
  // be made first.
  Wipe(bytes.data(), bytes.size());
  return text;
}

namespace {

// A passphrase as the format takes it: UTF-8, not empty.
TSecretString Checked(TSecretString passphrase, const std::string& where) {
  if (passphrase.empty()) throw Failure{kError, "the passphrase " + where + " is empty"};
  if (!tavrin::IsUtf8(passphrase.View()))
    throw Failure{kError, "the passphrase " + where + " is not valid UTF-8 text"};
  return passphrase;
}

TSecretString PassphraseFromFile(const std::string& fileName) {
  TSecretString text = ReadKeyFile(fileName, "passphrase file");
  // Its first line, without its line end.
  const size_t lf = text.find('\n');
  // Without a line feed lf is npos and the whole text is taken. A first line of "abc" ended by CR
  // LF comes out with its CR, which the next step drops; spaces stay part of the passphrase.
  TSecretString line(text.View().substr(0, lf));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Checked(std::move(line), "in " + fileName);
}

// A passphrase asked at the terminal only once a file is seen to need one.
class TAskedPassphrase final : public TAgeIdentity {
 public:
  // The identity is kept in a mutable field, as this method is const: a passphrase typed for one
  // file serves the later ones without a new question.
  bool Unwrap(const std::vector<TAgeStanza>& stanzas, TAgeFileKey& fileKey) const override {
    bool scrypt = false;
    for (const TAgeStanza& s : stanzas) scrypt |= !s.Args.empty() && s.Args[0] == "scrypt";
    if (!scrypt) return false;
    if (!FIdentity) {
      // A refusal of this file, not of the run: a watch goes on.
      try {
        // If Checked throws, FIdentity stays empty and the next file sealed with a passphrase asks
        // again.
        FIdentity = std::make_unique<TAgeScryptIdentity>(Checked(ReadTerminalSecret("Enter passphrase: "), "typed"));
      } catch (const Failure& f) {
        throw TAgeError(TAgeFailure::NoMatch, "age: the file is sealed with a passphrase, and " + f.message);
      }
    }
    return FIdentity->Unwrap(stanzas, fileKey);
  }

 private:
  mutable std::unique_ptr<TAgeScryptIdentity> FIdentity;
};

}  // namespace

// A typed passphrase is asked for twice, since a slip would seal a file that the intended one
// cannot open; one from a file is taken as read.
TSecretString NewAgePassphrase(const std::string& fileName) {
  if (!fileName.empty()) return PassphraseFromFile(fileName);
  TSecretString passphrase = Checked(ReadTerminalSecret("Enter passphrase: "), "typed");
  if (ReadTerminalSecret("Confirm passphrase: ").View() != passphrase.View())
    throw Failure{kError, "the passphrases typed differ"};
  return passphrase;
}

// CLI11 writes into a through references during the parse, so a must live until then. A use that
// is neither Seal nor Open gets --recipient, --recipients-file and --binary too.
void AddAgeOptions(CLI::App* cmd, AgeOptions& a, TAgeUse use) {
  if (use != TAgeUse::Open) {
    cmd->add_option("--recipient", a.recipients, "age: seal to this public key (age1...); may be repeated");
    cmd->add_option("--recipients-file", a.recipientsFiles,
                    "age: seal to the public keys of this file, one a line; may be repeated");
  }
  cmd->add_option("--identity", a.identityFiles,
                  use == TAgeUse::Seal ? "age: seal to the public keys of this identity file; may be repeated"
                                       : "age: open with the identities of this file (AGE-SECRET-KEY-1...); "
                                         "may be repeated");
  auto* file = cmd->add_option("--passphrase-file", a.passphraseFile, "age: the passphrase is this file's first line");
  if (use == TAgeUse::Seal) {
    // The exclusion leaves one source of passphrase, so AgeKeysOf need not choose between a file
    // and the terminal.
    cmd->add_flag("--passphrase", a.passphrase, "age: seal with a passphrase typed at the terminal")->excludes(file);
  }
  if (use != TAgeUse::Open)
    cmd->add_flag("--binary", a.binary, "age: write a binary age file rather than its armour");
}

// --binary counts as well, although it brings no key.
bool AgeGiven(const AgeOptions& a) {
  return !a.recipients.empty() || !a.recipientsFiles.empty() || !a.identityFiles.empty() || a.passphrase ||
         !a.passphraseFile.empty() || a.binary;
}

TAgeKeys AgeKeysOf(const AgeOptions& a, TAgeUse use) {
  TAgeKeys keys;
  // Both flags are true for a use that is neither Seal nor Open.
  const bool seal = use != TAgeUse::Open, open = use != TAgeUse::Seal;
  try {
    for (const std::string& r : a.recipients) {
      auto recipient = TAgeX25519Recipient::Parse(r);
      if (!recipient) {
        throw Failure{kError, "--recipient " + r + " is not an age public key (age1... with a good checksum)" +
                                  (r.rfind("age1pq1", 0) == 0 ? ": post-quantum keys are not supported" : "")};
      }
      keys.Recipients.push_back(std::make_unique<TAgeX25519Recipient>(*recipient));
    }
    for (const std::string& f : a.recipientsFiles)
      for (TAgeX25519Recipient& r : ParseAgeRecipients(ReadKeyFile(f, "recipients file").View()))
        keys.Recipients.push_back(std::make_unique<TAgeX25519Recipient>(r));
    for (const std::string& f : a.identityFiles)
      for (TAgeX25519Identity& id : ParseAgeIdentities(ReadKeyFile(f, "identity file").View())) {
        // The public key is taken before the next step moves id away.
        if (seal) keys.Recipients.push_back(std::make_unique<TAgeX25519Recipient>(id.Recipient()));
        if (open) keys.Identities.push_back(std::make_unique<TAgeX25519Identity>(std::move(id)));
      }
  } catch (const TAgeKeyFileError& e) {
    throw Failure{kError, e.what()};
  }
  TSecretString passphrase;
  if (!a.passphraseFile.empty()) passphrase = PassphraseFromFile(a.passphraseFile);
  if (a.passphrase && seal) passphrase = NewAgePassphrase({});
  // Empty stands for none given, as Checked refuses an empty passphrase.
  if (!passphrase.empty()) {
    // Recipients made from --identity count here too, so a use that both seals and opens refuses
    // --identity with --passphrase-file, while opening alone accepts the pair.
    if (seal && !keys.Recipients.empty())
      throw Failure{kError, "a passphrase seals a text alone: give it without --recipient, --recipients-file or --identity"};
    // The recipient gets the passphrase before the identity's step moves it away.
    if (seal) keys.Recipients.push_back(std::make_unique<TAgeScryptRecipient>(passphrase));
    if (open) keys.Identities.push_back(std::make_unique<TAgeScryptIdentity>(std::move(passphrase)));
  }
  if (open && keys.Identities.empty()) keys.Identities.push_back(std::make_unique<TAskedPassphrase>());
  // Counted once all sources are in; duplicates are not removed, so a key given twice counts as
  // two.
  if (keys.Recipients.size() > kAgeMaxStanzas)
    throw Failure{kError, std::to_string(keys.Recipients.size()) + " recipients, more than the " +
                              std::to_string(kAgeMaxStanzas) + " one age header holds"};
  return keys;
}

}  // namespace tavrin::cli
