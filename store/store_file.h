// The store file: in the older format the entries' records back to back,
// encrypted under the store key; or a protected store
// (store/protected_format.h). Either is written through a safe replace
// with one backup. Portable.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "store/passwd_list.h"
#include "system/platform.h"

namespace tavrin {

// A store file that does not decode under the store key (a record with a
// length above 16: another store key, or a damaged file), or one cut short
// (a length that no whole number of entries has). Nothing was loaded from
// it, and it must not be written over.
class EStoreRefused : public std::runtime_error {
 public:
  explicit EStoreRefused(const std::string& fileName, bool cutShort = false);
  // A protected store refused: why says what was wrong, and where.
  static EStoreRefused Because(const std::string& fileName, const std::string& why);
  std::string FileName;
  bool CutShort;

 private:
  EStoreRefused(const std::string& fileName, const std::string& why, bool cutShort);
};

// No slot of a protected store opened: Tried names each way tried and how it
// failed.
class EStoreLocked : public std::runtime_error {
 public:
  EStoreLocked(const std::string& fileName, const std::string& tried);
  std::string FileName;
  std::string Tried;
  bool WrongPassphrase = false;  // a passphrase was given and opened no slot
};

class TStoreUnlock;

// What opens a store file of either format: the older format's store key,
// and what opens a protected store (none: one is refused as locked). A
// store written is protected when unlock holds a protected store's key.
struct TStoreKeys {
  TStoreKeys(std::string legacyKey, TStoreUnlock* unlock = nullptr)  // NOLINT: a key alone is keys
      : Legacy(std::move(legacyKey)), Unlock(unlock) {}
  std::string Legacy;
  TStoreUnlock* Unlock;
};

// The most a store file may hold: 16 MiB, over 320,000 entries. A larger
// file is refused (EFileTooLarge) before it is read, and a store that
// would be larger is never written.
constexpr size_t kStoreFileMost = 16u << 20;
constexpr size_t kStoreRecordSize = 51;  // a record of the older format
constexpr size_t kStoreEntriesMost = kStoreFileMost / kStoreRecordSize;

// The records of a store file's bytes. A later record of a name already
// seen replaces the earlier one's keys in place. Throws EStoreRefused,
// naming fileName.
std::vector<TPasswdRec> DecodeStore(const std::vector<uint8_t>& file, const std::string& storeKey,
                                    const std::string& fileName);
std::vector<uint8_t> EncodeStore(const std::vector<TPasswdRec>& records, const std::string& storeKey);

// The records of a store file; nothing when there is no file there. The
// file is opened for writing too unless readOnly. Throws EInOutError when
// it cannot be read and EStoreRefused when it does not decode.
// A protected store throws EStoreRefused too, or EStoreLocked
// (store/store_slots.h) when no slot opens.
std::optional<std::vector<TPasswdRec>> ReadStore(const std::string& fileName, const TStoreKeys& keys,
                                                 bool readOnly = false);

// Writes the store through a safe replace, and keeps the file it replaces
// as fileName + ".bak" (one generation; a file of the older format is not
// kept beside a protected store). Throws EInOutError (EFileTooLarge, and
// nothing written, for more than kStoreEntriesMost records). A backup that
// cannot be written does not stop the save: its error code is returned
// (0: kept, or nothing to keep).
int WriteStore(const std::string& fileName, const std::vector<TPasswdRec>& records, const TStoreKeys& keys);

// One change of the store file by one writer of many: under the store's
// lock, reads fileName (none: no records), lets change alter the records
// and writes them. Throws as ReadStore and WriteStore do (or what change
// throws, and nothing is written), EStoreBusy when another writer holds the
// lock longer than lock says; returns what WriteStore returns.
int UpdateStore(const std::string& fileName, const TStoreKeys& keys,
                const std::function<void(std::vector<TPasswdRec>&)>& change, TLockUse lock = {});

}  // namespace tavrin
