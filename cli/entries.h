// tavrin-cli entries: list, add and delete password entries.
#pragma once

#include <string>

#include "cli/text_io.h"

namespace tavrin::cli {

enum class TEntriesCommand { List, Add, Delete };

struct TEntriesArgs {
  std::string Store, Name, Settings, PassphraseFile;
};

// Runs one entries command; its exit code. A change is loaded, made and
// saved under the store's lock.
int RunEntries(TEntriesCommand command, const TEntriesArgs& args, const TTextIo& io);

}  // namespace tavrin::cli
