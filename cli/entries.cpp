// tavrin-cli entries: the password store without the window.
#include "cli/entries.h"

#include <iostream>

#include "cli/failure.h"
#include "cli/keys.h"
#include "cli/secret_prompt.h"
#include "cli/std_streams.h"
#include "store/passwd_list.h"
#include "store/store_file.h"
#include "system/platform.h"

namespace tavrin::cli {

int RunEntries(TEntriesCommand command, const TEntriesArgs& args, const TTextIo& io) {
  const std::string &store = args.Store, &name = args.Name, &settings = args.Settings;
  MustExist(settings, "settings file");
  LoadSettings(settings);
  TPasswdList passwords;  // made after the settings: it takes their store key
  MayUnlock(passwords, args.PassphraseFile);
  if (tavrin::PathExists(store) && !tavrin::FileExists(store))
    throw Failure{kError, "not a store file (a folder, or another kind of entry): " + store};
  if (command == TEntriesCommand::List) {
    if (!tavrin::FileExists(store)) throw Failure{kError, "no store file " + store};
    LoadStore(passwords, store, true);
    std::string out;
    for (int32_t i = 0; i < passwords.Count(); ++i) out += io.ShownName(passwords.GetName(i)) + "\n";
    WriteStdout(out);
    return kDone;
  }
  const std::string storedName = io.StoreTextOf(name, "the entry name", true).Plain();
  tavrin::TPasswdRec rec{};
  if (command == TEntriesCommand::Add) {
    if (storedName.empty() || storedName.size() > 16) throw Failure{kError, "a name has 1 to 16 bytes"};
    if (tavrin::NameHasControls(storedName))
      throw Failure{kError, "a name holds no control character (a line break, a tab...)"};
    const bool terminal = StdinIsTerminal();
    const TSecretString master = io.StoreTextOf(ReadSecretLine("Master key: ", terminal), "the master key");
    const TSecretString sub = io.StoreTextOf(ReadSecretLine("Sub key (empty for none): ", terminal), "the sub key");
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
      if (command == TEntriesCommand::Add) {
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

}  // namespace tavrin::cli
