// The store command's parts, each a small function over the store layer.
#include "cli/store_command.h"

#include <iostream>
#include <stdexcept>

#include "cli/failure.h"
#include "cli/passphrase.h"
#include "cli/text_io.h"
#include "store/cipher_settings.h"
#include "system/platform.h"
#include "store/protected_store.h"
#include "store/store_file.h"

namespace tavrin::cli {

namespace {

// Declares the store subcommands and runs the one that was parsed. AddStoreCommand binds the
// options to a TStoreCommand, so it comes before parsing, and that struct must live until
// RunStoreCommand has read it. There, slots and protect return early, while the others share one
// unlock made from the passphrase file. The helpers here work out costs and new slots, the store
// layer does the changes, and its refusals become Failure with a message for the user.
constexpr char kNoRecovery[] =
    "tavrin-cli: a forgotten passphrase cannot be recovered: nothing else opens a store that only it opens\n";

// A zero field means the option was not given and keeps the default: Passes 0 with MemoryMiB 64
// gives the default passes over 65536 KiB. The limits are checked after the merge.
TPassphraseCost CostOf(const TStoreCommand& c) {
  TPassphraseCost cost = kDefaultPassphraseCost;
  if (c.Passes) cost.Passes = c.Passes;
  if (c.MemoryMiB) cost.MemoryKiB = c.MemoryMiB * 1024;
  if (cost.Passes > kMaxPassphrasePasses || cost.MemoryKiB > kMaxPassphraseMemoryKiB)
    throw std::runtime_error("a passphrase's cost is at most " + std::to_string(kMaxPassphrasePasses) +
                             " passes over " + std::to_string(kMaxPassphraseMemoryKiB / 1024) +
                             " MiB (what the 32-bit program can allocate)");
  return cost;
}

void ListSlots(const std::string& store) {
  const std::vector<uint8_t> file = ReadStoreFile(store, false);
  // The older format has no slots to list, so it is reported and left before the header is parsed.
  if (!IsProtectedStore(file.data(), file.size())) {
    std::cout << "not protected: the older format, under a store key every copy of the program holds\n";
    return;
  }
  const TProtectedHeader header = ParseProtectedHeader(file, store);
  for (size_t i = 0; i < header.Slots.size(); ++i) {
    const TSlot& slot = header.Slots[i];
    // Numbered from 1, in header order; remove-slot takes this same number and subtracts 1.
    std::cout << i + 1 << ' ' << SlotName(slot.Kind);
    if (slot.Kind == TSlotKind::Passphrase) {
      const TPassphraseCost cost = PassphraseCostOf(slot);
      std::cout << " (Argon2id: " << cost.Passes << " passes over " << cost.MemoryKiB / 1024 << " MiB)";
    }
    std::cout << '\n';
  }
}

// The slots a command adds: a passphrase (from newFile, or typed twice),
// the account, the keyring.
TNewSlots SlotsAsked(const TStoreCommand& c, bool passphrase, const std::string& newFile,
                     const std::string& encoding) {
  TNewSlots slots;
  // The cost is worked out first, so one over the limit is refused before a passphrase is asked
  // for.
  slots.Cost = CostOf(c);
  slots.Account = c.WindowsAccount;
  slots.Keyring = c.SecretService;
  if (passphrase) {
    slots.Passphrase = NewPassphrase(newFile, encoding);
    std::cerr << kNoRecovery;
  }
  return slots;
}

}  // namespace

void AddStoreCommand(CLI::App& app, TStoreCommand& c) {
  c.Command = app.add_subcommand("store", "protect a store under a passphrase or the account, and change its slots");
  // One subcommand must be given, so RunStoreCommand can count on one of the branches below being
  // parsed.
  c.Command->require_subcommand(1);
  c.Slots = c.Command->add_subcommand("slots", "the slots that open the store, numbered");
  c.Protect = c.Command->add_subcommand(
      "protect", "seal a store of the older format under a new key that only its slots open; its older "
                 "backup is overwritten and removed");
  c.AddSlot = c.Command->add_subcommand("add-slot", "another way to open the store (the same key)");
  c.RemoveSlot = c.Command->add_subcommand("remove-slot", "remove a slot (never the last)");
  c.ChangePassphrase = c.Command->add_subcommand(
      "change-passphrase", "a new store key under a new passphrase; account and keyring slots are made again");
  c.ExportLegacy = c.Command->add_subcommand(
      "export-legacy", "write a copy in the older format, which every copy of the program opens");
  for (CLI::App* cmd : {c.Slots, c.Protect, c.AddSlot, c.RemoveSlot, c.ChangePassphrase, c.ExportLegacy}) {
    cmd->add_option("--store", c.Store, "store file of password entries")->required();
    cmd->footer(kExitCodes);
  }
  for (CLI::App* cmd : {c.Protect, c.ExportLegacy})
    cmd->add_option("--settings", c.Settings, "settings file whose CIPHER section gives the older format's key");
  // PassphraseFile has two meanings: here it supplies the new passphrase, while for the commands
  // in the next loop it opens a store that is already protected.
  c.Protect->add_option("--passphrase-file,--store-passphrase-file", c.PassphraseFile, "file whose first line is the new passphrase");
  for (CLI::App* cmd : {c.AddSlot, c.RemoveSlot, c.ChangePassphrase, c.ExportLegacy})
    cmd->add_option("--passphrase-file,--store-passphrase-file", c.PassphraseFile, "file whose first line opens the store");
  for (CLI::App* cmd : {c.Protect, c.AddSlot}) {
    cmd->add_flag("--windows-account", c.WindowsAccount, "a slot the current Windows account opens (Windows)");
    cmd->add_flag("--secret-service", c.SecretService, "a slot kept in the Secret Service keyring (Linux)");
  }
  c.AddSlot->add_option("--new-passphrase-file", c.NewPassphraseFile, "a passphrase slot of this file's first line");
  c.AddSlot->add_flag("--new-passphrase", c.NewPassphrase, "a passphrase slot, typed twice at the terminal");
  c.ChangePassphrase->add_option("--new-passphrase-file", c.NewPassphraseFile,
                                 "file whose first line is the new passphrase (else typed twice)");
  for (CLI::App* cmd : {c.Protect, c.AddSlot, c.ChangePassphrase}) {
    cmd->add_option("--passes", c.Passes, "Argon2id passes (default 3)");
    cmd->add_option("--memory-mib", c.MemoryMiB, "Argon2id memory in MiB (default 256, at most 512)");
  }
  c.RemoveSlot->add_option("--slot", c.Slot, "the slot's number, as store slots lists it")->required();
  c.ExportLegacy->add_option("-o,--output", c.Out, "the copy's file")->required();
}

int RunStoreCommand(const TStoreCommand& c) {
  const std::string encoding = LocaleEncoding();
  // Checked ahead of any prompt, so a mistyped path does not cost the user a passphrase; protect
  // alone is let past.
  if (!FileExists(c.Store) && !c.Protect->parsed()) throw Failure{kError, "no store file " + c.Store};
  try {
    if (c.Slots->parsed()) {
      ListSlots(c.Store);
      return 0;
    }
    if (!c.Settings.empty()) {
      if (!FileExists(c.Settings)) throw Failure{kError, "no settings file " + c.Settings};
      // Has to precede the StoreKey() calls of protect and export-legacy, since the settings file
      // may give the older format's key.
      LoadCipherSettings(c.Settings);
    }
    if (c.Protect->parsed()) {
      // A passphrase is the default slot for protect: with no options it is typed, with
      // --windows-account alone there is none, and with that flag plus a passphrase file both
      // slots are made.
      const bool passphrase = !c.PassphraseFile.empty() || (!c.WindowsAccount && !c.SecretService);
      const TNewSlots slots = SlotsAsked(c, passphrase, c.PassphraseFile, encoding);
      TStoreUnlock unlock;
      ProtectStore(c.Store, StoreKey(), slots, unlock);
      return 0;
    }
    // protect has returned by now, so the passphrase file here is the one that opens the store.
    const std::shared_ptr<TStoreUnlock> unlock = CommandLineUnlock(c.PassphraseFile, encoding);
    if (c.AddSlot->parsed()) {
      const bool passphrase = c.NewPassphrase || !c.NewPassphraseFile.empty();
      if (!passphrase && !c.WindowsAccount && !c.SecretService)
        throw std::runtime_error("which slot? --new-passphrase-file, --new-passphrase, --windows-account or "
                                 "--secret-service");
      // Opened first: a wrong passphrase asks for no new one.
      ReadProtectedStore(c.Store, *unlock);
      AddSlots(c.Store, SlotsAsked(c, passphrase, c.NewPassphraseFile, encoding), *unlock);
    } else if (c.RemoveSlot->parsed()) {
      if (c.Slot < 1) throw std::runtime_error("slots are numbered from 1 (see store slots)");
      // The check above keeps 0 and negative numbers from wrapping to a huge index in the cast;
      // slot 1 becomes index 0.
      RemoveSlot(c.Store, static_cast<size_t>(c.Slot - 1), *unlock);
    } else if (c.ChangePassphrase->parsed()) {
      // Opened before the new passphrase is asked for, as in add-slot.
      ReadProtectedStore(c.Store, *unlock);
      const TSecretString passphrase = NewPassphrase(c.NewPassphraseFile, encoding);
      std::cerr << kNoRecovery;
      // The call returns the names of slots that could not be made again. The change itself
      // stands, so each gets a warning and the exit code stays 0.
      for (const std::string& gone : ChangePassphrase(c.Store, passphrase, CostOf(c), *unlock))
        std::cerr << "tavrin-cli: warning: the " << gone
                  << " slot could not be made again here and is gone: add it again where it opens\n";
    } else if (c.ExportLegacy->parsed()) {
      // The copy is written even when entries are left out; the count only shapes the warning, as
      // in "1 age entry is" or "3 age entries are".
      if (const size_t left = ExportLegacy(c.Store, c.Out, StoreKey(), *unlock))
        std::cerr << "tavrin-cli: warning: " << left << " age entr" << (left == 1 ? "y is" : "ies are")
                  << " left out of " << c.Out << ": the older format holds only master and sub keys\n";
      std::cerr << "tavrin-cli: warning: " << c.Out
                << " is protected only by a key every copy of the program holds: keep it to yourself\n";
    }
    return 0;
  } catch (const EStoreLocked&) {
    // Passed on unchanged for the caller to handle; it stands first so that no broader handler
    // below can turn it into a Failure.
    throw;
  } catch (const EProtectedRefused& e) {
    throw Failure{kError, e.what()};
  } catch (const EStoreRefused& e) {
    throw Failure{kError, e.what()};
  } catch (const EStoreBusy&) {
    // The wait is kept in milliseconds and shown in whole seconds.
    throw Failure{kError, "cannot change store " + c.Store + ": another writer has held it for over " +
                              std::to_string(kStoreLockWait / 1000) + " s; try again"};
  } catch (const EInOutError& e) {
    // The failing file is named in brackets only when it is not the store itself, so the message
    // does not repeat the path.
    throw Failure{kError, "cannot change store " + c.Store + (e.FileName == c.Store ? "" : " (" + e.FileName + ")") +
                              ": " + FileReason(e.ErrorCode)};
  } catch (const std::runtime_error& e) {
    // Also takes the plain refusals thrown above, such as a cost over the limit, no slot chosen or
    // a slot number below 1. It has to stay last, or it could catch more specific errors before
    // their own handlers.
    throw Failure{kError, e.what()};
  }
}

}  // namespace tavrin::cli
