// tavrin-cli entries: the password store without the window.
#include "cli/entries.h"

#include <iostream>

#include "age/x25519.h"
#include "cli/age_options.h"
#include "cli/failure.h"
#include "cli/keys.h"
#include "cli/secret_prompt.h"
#include "cli/std_streams.h"
#include "store/age_entries.h"
#include "store/passwd_list.h"
#include "store/store_file.h"
#include "system/platform.h"

namespace tavrin::cli {
namespace {

// A list's line: the name; an age entry's kind after a tab, and a key
// pair's public key after another.
std::string ListLine(const TPasswdList& list, int32_t i, const TTextIo& io) {
  // ShownName gives the name in the form fit for output. The fields after it are split by tabs, so
  // a keys entry is a bare name and a key pair's line has three fields.
  std::string line = io.ShownName(list.GetName(i));
  switch (list.Kind(i)) {
    case TEntryKind::Keys:
      break;
    case TEntryKind::AgeKeyPair:
      line += "\tage key pair\t" + list.PublicKey(i);
      break;
    case TEntryKind::AgePassphrase:
      line += "\tage passphrase";
      break;
  }
  return line + "\n";
}

// The legacy entry of keys typed or read from standard input.
TPasswdRec KeysEntry(const std::string& storedName, const TTextIo& io) {
  // The limit counts bytes of the name as StoreTextOf returned it, not characters, so a short name
  // in a multi-byte encoding can still be refused. The name is checked before either prompt, so
  // nobody types keys for a name that cannot be used.
  if (storedName.empty() || storedName.size() > 16)
    throw Failure{kError, "a name has 1 to 16 bytes"};
  if (tavrin::NameHasControls(storedName))
    throw Failure{kError, "a name holds no control character (a line break, a tab...)"};
  // Asked once and handed to both reads. The master key is read first and the sub key second, so
  // input that does not come from a terminal must hold them in that order.
  const bool terminal = StdinIsTerminal();
  const TSecretString master =
      io.StoreTextOf(ReadSecretLine("Master key: ", terminal), "the master key");
  const TSecretString sub =
      io.StoreTextOf(ReadSecretLine("Sub key (empty for none): ", terminal), "the sub key");
  // The sizes are those of the converted texts: 16 bytes pass, 17 do not. Only the sub key may be
  // empty.
  if (master.empty() || master.size() > 16) throw Failure{kError, "a master key has 1 to 16 bytes"};
  if (sub.size() > 16) throw Failure{kError, "a sub key has at most 16 bytes"};
  TPasswdRec rec{};
  rec.Name.Set(storedName);
  rec.MasterKey.Set(master);
  rec.SubKey.Set(sub);
  return rec;
}

// The age entry the options ask for, made before the store is locked (a
// passphrase is typed first); its recipients from the files given.
TPasswdRec AgeEntry(const std::string& storedName, const TEntriesArgs& args) {
  TPasswdRec rec;
  // The first option that is set decides: a passphrase, then a new key pair, then an identity
  // file. RunEntries comes here only when at least one of the three is given, so the last branch
  // has a file name to read.
  if (args.AgePassphrase) {
    rec = PassphraseEntry(storedName, NewAgePassphrase(args.PassphraseFile).View());
  } else if (args.AgeNew) {
    rec = NewKeyPairEntry(storedName);
  } else {
    rec = KeyPairEntryOfFile(storedName, ReadKeyFile(args.AgeIdentity, "identity file").View());
  }
  for (const std::string& f : args.RecipientsFiles)
    for (TAgeRecipientEntry& r : RecipientsOfFile(ReadKeyFile(f, "recipients file").View()))
      AddRecipientTo(rec, std::move(r));
  return rec;
}

// Finds the key pair that a recipients command works on. A name that is not there ends with
// kNotArmour, an entry of another kind with kError. The search uses storedName, while the messages
// show args.Name as it was typed.
int32_t KeyPairIndex(const TPasswdList& list, const std::string& storedName,
                     const TEntriesArgs& args) {
  const int32_t index = list.IndexOfName(storedName);
  if (index < 0) throw Failure{kNotArmour, "no entry named \"" + args.Name + "\" in " + args.Store};
  if (list.Kind(index) != TEntryKind::AgeKeyPair)
    throw Failure{kError, "the entry \"" + args.Name +
                              "\" is no age key pair: only a key pair has recipients"};
  return index;
}

// A recipient to remove, by its key or its name.
size_t RecipientIndex(const TPasswdList& list, int32_t entry, const std::string& which,
                      const TTextIo& io) {
  const std::vector<TAgeRecipientEntry>& recipients = list.Recipients(entry);
  // A text that parses as a key is compared with keys alone, in the form Encode gives; only other
  // texts are looked up as names.
  const std::optional<TAgeX25519Recipient> key = TAgeX25519Recipient::Parse(which);
  const std::string name = key ? std::string() : io.ArgUtf8(which, "the recipient's name");
  // The first match wins, so where two recipients share a name, one call finds just the earlier
  // one.
  for (size_t i = 0; i < recipients.size(); ++i)
    if (key ? recipients[i].Key == key->Encode() : recipients[i].Name == name) return i;
  throw Failure{kNotArmour, "no recipient " + which + " in the key pair"};
}

void ListRecipients(const TPasswdList& list, const std::string& storedName,
                    const TEntriesArgs& args, const TTextIo& io) {
  const int32_t entry = KeyPairIndex(list, storedName, args);
  // One line for each recipient: the key, then a tab and the name if it has one. The key comes
  // first, so a reader can cut at the first tab whether or not a name follows.
  std::string out;
  for (const TAgeRecipientEntry& r : list.Recipients(entry)) {
    out.append(r.Key);
    if (!r.Name.empty()) out.append("\t").append(io.ShownUtf8(r.Name));
    out.append("\n");
  }
  WriteStdout(out);
}

}  // namespace

int RunEntries(TEntriesCommand command, const TEntriesArgs& args, const TTextIo& io) {
  const std::string &store = args.Store, &name = args.Name, &settings = args.Settings;
  MustExist(settings, "settings file");
  LoadSettings(settings);
  TPasswdList passwords;  // made after the settings: it takes their store key
  // With --age-passphrase, --passphrase-file is the entry's passphrase.
  MayUnlock(passwords, !args.StorePassphraseFile.empty() ? args.StorePassphraseFile
                       : args.AgePassphrase              ? std::string()
                                                         : args.PassphraseFile);
  // A path where nothing exists passes this test: the reading commands refuse it below, while a
  // change leaves it to UpdateFile.
  if (tavrin::PathExists(store) && !tavrin::FileExists(store))
    throw Failure{kError, "not a store file (a folder, or another kind of entry): " + store};
  // These commands open the store read-only and return before the code that calls UpdateFile.
  const bool reads = command == TEntriesCommand::List || (command == TEntriesCommand::Recipients &&
                                                          args.Action == TRecipientsAction::List);
  const std::string storedName =
      name.empty() ? std::string() : io.StoreTextOf(name, "the entry name", true).Plain();
  if (reads) {
    if (!tavrin::FileExists(store)) throw Failure{kError, "no store file " + store};
    LoadStore(passwords, store, true);
    if (command == TEntriesCommand::Recipients) {
      ListRecipients(passwords, storedName, args, io);
      return kDone;
    }
    std::string out;
    for (int32_t i = 0; i < passwords.Count(); ++i) out += ListLine(passwords, i, io);
    WriteStdout(out);
    return kDone;
  }
  const bool age = args.AgeNew || args.AgePassphrase || !args.AgeIdentity.empty();
  // Declared outside the try block because the change below captures it by reference, and because
  // a new pair's public key is printed from it once UpdateFile has returned.
  TPasswdRec rec{};
  std::vector<TAgeRecipientEntry> recipients;
  // Keys typed and files read before the store is locked: other writers
  // never wait on a person.
  try {
    if (command == TEntriesCommand::Add)
      rec = age ? AgeEntry(storedName, args) : KeysEntry(storedName, io);
    if (command == TEntriesCommand::Recipients && args.Action == TRecipientsAction::Add) {
      const std::string recipientName = io.ArgUtf8(args.RecipientName, "the recipient's name");
      for (const std::string& k : args.Keys)
        recipients.push_back(CheckedRecipient(recipientName, k));
      for (const std::string& f : args.RecipientsFiles)
        for (TAgeRecipientEntry& r : RecipientsOfFile(ReadKeyFile(f, "recipients file").View())) {
          // A recipient from a file takes the name given with --name, in place of the one
          // RecipientsOfFile set.
          r.Name = CheckedRecipientName(recipientName);
          recipients.push_back(std::move(r));
        }
      // Reached with neither keys nor files, or when the files named no recipient; it ends the
      // command before the store is locked.
      if (recipients.empty())
        throw Failure{kError, "no recipient given: a key (age1...) or --recipients-file"};
    }
  } catch (const EEntryRefused& e) {
    throw Failure{kError, e.what()};
  }
  // Runs on the list that UpdateFile loaded, so the index is looked up here and not earlier, when
  // another writer could still have moved or deleted the entry. A Failure thrown inside matches
  // none of the handlers around UpdateFile and goes on to the caller of RunEntries.
  const auto change = [&](TPasswdList& stored) {
    const int32_t index = stored.IndexOfName(storedName);
    switch (command) {
      case TEntriesCommand::Add:
        if (age) {
          stored.PutNew(rec);
        } else {
          // Keys replace keys; an age entry's identity is never lost so.
          if (index >= 0 && stored.Kind(index) != TEntryKind::Keys)
            throw Failure{kError, "the entry \"" + name + "\" in " + store +
                                      " is of an age kind: delete it first to give that name keys"};
          stored.Put(rec);
        }
        // Sorting can move entries, so index must not be used after this.
        stored.Sort();
        return;
      case TEntriesCommand::Delete:
        if (index < 0) throw Failure{kNotArmour, "no entry named \"" + name + "\" in " + store};
        stored.Delete(index);
        return;
      case TEntriesCommand::Recipients: {
        const int32_t entry = KeyPairIndex(stored, storedName, args);
        if (args.Action == TRecipientsAction::Add) {
          for (const TAgeRecipientEntry& r : recipients) stored.AddRecipient(entry, r.Name, r.Key);
        } else {
          // The index is looked up again for each key or name, as every removal shifts the
          // recipients behind it: with A, B and C, removing A moves C from index 2 to 1.
          for (const std::string& which : args.Keys)
            stored.RemoveRecipient(entry, RecipientIndex(stored, entry, which, io));
        }
        return;
      }
      // The list command has already returned above; the case is here so that the switch names
      // every command.
      case TEntriesCommand::List:
        return;
    }
  };
  // Loaded, changed and saved under the store's lock: other writers wait.
  int backupError = 0;
  try {
    backupError = passwords.UpdateFile(store, change);
  } catch (const tavrin::ENeedsProtection& e) {
    throw Failure{kError, "cannot add \"" + name + "\" to " + store + ": " + e.what()};
  } catch (const tavrin::EEntryRefused& e) {
    throw Failure{kError, std::string(e.what()) + " (" + store + ")"};
  } catch (const tavrin::EStoreRefused& e) {
    throw Failure{kError, e.what()};
  } catch (const tavrin::EStoreBusy&) {
    // kStoreLockWait is in milliseconds, and the message gives whole seconds.
    throw Failure{kError, "cannot change store " + store +
                              ": another writer has held it for over " +
                              std::to_string(tavrin::kStoreLockWait / 1000) + " s; try again"};
  } catch (const tavrin::EInOutError& e) {
    // The failing file is named only when it is not the store itself, which the message already
    // names.
    const std::string which = e.FileName == store ? "" : " (" + e.FileName + ")";
    throw Failure{kError, "cannot change store " + store + which + ": " + FileReason(e.ErrorCode)};
  }
  // UpdateFile has returned normally by now, so a backup that failed is only a warning and the
  // exit code stays kDone.
  if (backupError != 0)
    std::cerr << "tavrin-cli: warning: the previous store could not be kept as " << store
              << ".bak: " << FileReason(backupError) << '\n';
  // The public key to hand out.
  if (command == TEntriesCommand::Add && rec.Kind == TEntryKind::AgeKeyPair)
    WriteStdout(PublicKeyOf(rec) + "\n");
  return kDone;
}

}  // namespace tavrin::cli
