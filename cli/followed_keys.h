// The keys of a watch, followed: a store that another writer changed (an
// entry's keys replaced, say) is read again before the next copy, as the
// Windows program reads it; a store that no longer opens is said once, and
// the last keys read stay in use.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>

#include "cli/keys.h"
#include "cli/text_io.h"
#include "text/transform.h"

namespace tavrin::cli {

class TFollowedKeys {
 public:
  // The keys as the options name them now; throws Failure as EntryKeysOf
  // does.
  TFollowedKeys(const KeyOptions& keys, const TTextIo& io);
  // The keys for the next copy, the store read again when it changed.
  const TEntryKeys& Keys(bool verbose);

 private:
  // What tells that a file changed: its identity, size and time.
  struct TStamp {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Changed{};
    bool operator==(const TStamp& o) const {
      return Device == o.Device && Inode == o.Inode && Size == o.Size &&
             Changed.tv_sec == o.Changed.tv_sec && Changed.tv_nsec == o.Changed.tv_nsec;
    }
  };
  std::optional<TStamp> StampOf() const;
  void TellNotOpening(const std::string& why);

  const KeyOptions& FKeys;
  const TTextIo& FIo;
  std::optional<TStamp> FStamp;  // of the store as last looked at
  TEntryKeys FEntryKeys;
  bool FTold = false;  // that it does not open, since it last did
};

}  // namespace tavrin::cli
