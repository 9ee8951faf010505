// tavrin-cli entries: list, add and delete password entries of every kind,
// and a key pair's recipients.
#pragma once

#include <string>
#include <vector>

#include "cli/text_io.h"

namespace tavrin::cli {

enum class TEntriesCommand { List, Add, Delete, Recipients };
enum class TRecipientsAction { List, Add, Remove };

struct TEntriesArgs {
  std::string Store, Name, Settings;
  // --passphrase-file: the store's; with --age-passphrase, the entry's.
  std::string PassphraseFile;
  std::string StorePassphraseFile;  // --store-passphrase-file: the store's
  // add: an age entry's kind and where its keys come from.
  std::string AgeIdentity;  // --age-identity FILE
  bool AgeNew = false, AgePassphrase = false;
  std::vector<std::string> RecipientsFiles;
  // recipients
  TRecipientsAction Action = TRecipientsAction::List;
  std::vector<std::string> Keys;  // add: keys; remove: keys or names
  std::string RecipientName;      // add --name
};

// Runs one entries command; its exit code. A change is loaded, made and
// saved under the store's lock.
int RunEntries(TEntriesCommand command, const TEntriesArgs& args, const TTextIo& io);

}  // namespace tavrin::cli
