// tavrin-cli store: protect a store, list, add and remove its slots,
// change its passphrase, save a copy in the older format.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace tavrin::cli {

struct TStoreCommand {
  std::string Store, Settings, PassphraseFile, NewPassphraseFile, Out;
  bool NewPassphrase = false, WindowsAccount = false, SecretService = false;
  int Slot = 0;
  uint32_t Passes = 0, MemoryMiB = 0;  // 0: the default cost
  CLI::App* Command = nullptr;
  CLI::App *Slots = nullptr, *Protect = nullptr, *AddSlot = nullptr, *RemoveSlot = nullptr,
           *ChangePassphrase = nullptr, *ExportLegacy = nullptr;
};

void AddStoreCommand(CLI::App& app, TStoreCommand& c);

// Runs the command parsed; its exit code. Throws Failure, or EStoreLocked
// (exit 1: no slot opened).
int RunStoreCommand(const TStoreCommand& c);

}  // namespace tavrin::cli
