// The watch's keys, read again when the store changes.
#include "cli/followed_keys.h"

#include <sys/stat.h>

#include <exception>

#include "cli/failure.h"
#include "cli/watch.h"

namespace tavrin::cli {

// FStamp is declared before FEntryKeys and so is taken before the store is read: a change made
// between the two shows up at the next call of Keys. Both arguments are kept as references and
// must outlive this object.
TFollowedKeys::TFollowedKeys(const KeyOptions& keys, const TTextIo& io)
    : FKeys(keys), FIo(io), FStamp(StampOf()), FEntryKeys(EntryKeysOf(keys, io)) {}

std::optional<TFollowedKeys::TStamp> TFollowedKeys::StampOf() const {
  struct stat st {};
  if (FKeys.store.empty() || stat(FKeys.store.c_str(), &st) != 0) return std::nullopt;
  return TStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

const TEntryKeys& TFollowedKeys::Keys(bool verbose) {
  if (FKeys.store.empty()) return FEntryKeys;
  const std::optional<TStamp> now = StampOf();
  if (now == FStamp) return FEntryKeys;
  // Kept before the read, so a store that fails to open is not tried again, with its possible
  // passphrase prompt, until its stamp changes once more.
  FStamp = now;
  try {
    FEntryKeys = EntryKeysOf(FKeys, FIo);
    FTold = false;
    if (verbose) Tell("the store " + FKeys.store + " changed: the entry's keys are read again");
  } catch (const Failure& f) {
    TellNotOpening(f.message);
  } catch (const std::exception& e) {
    TellNotOpening(e.what());
  }
  return FEntryKeys;
}

void TFollowedKeys::TellNotOpening(const std::string& why) {
  if (!FTold)
    Tell("the store " + FKeys.store + " no longer opens (" + why +
         "): the keys read last stay in use until it opens again");
  FTold = true;
}

}  // namespace tavrin::cli
