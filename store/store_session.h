// A store as one program keeps it open: the entries the user sees and
// changes, saved by merging them into what other writers left in the file.
// Shared by the Windows program and the command-line tool. Portable.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "store/passwd_list.h"
#include "system/platform.h"
#include "store/store_file.h"

namespace tavrin {

struct TSaveResult {
  int BackupError = 0;  // of the backup, as WriteStore returns it
  // Another writer's changes came with the save: the list shows them now.
  bool OthersChanges = false;
};

class TStoreSession {
 public:
  explicit TStoreSession(std::string fileName = {}) : FileName(std::move(fileName)) {}

  // The store as last read or written: what List's changes are made to.
  const std::vector<TPasswdRec>& Base() const { return FBase; }
  bool Unsaved() const { return List.Records() != FBase; }

  // Reads FileName (missing: an empty list) into List and Base; a
  // protected store through List.FUnlock. Throws EInOutError,
  // EStoreRefused or EStoreLocked and then changes nothing. The file is
  // opened for writing too unless readOnly.
  void Load(bool readOnly = false);
  // Nothing changed: writes nothing. Else, under the store's lock, merges
  // List's changes since Base into the store as it is on disk now and
  // writes it; List and Base become what was saved. Throws as the store
  // file does (std::logic_error with no FileName), leaving List and Base
  // as they were.
  TSaveResult Save(TLockUse lock = {});
  // Another writer changed the file: List becomes the store on disk with
  // our unsaved changes on top, Base what was on disk. False when the file
  // holds Base (our own save) or does not open now (refused, or locked:
  // the next save reports it); then nothing changes. Save and Reload take
  // the store's lock as lock says: waited for (Save then throws EStoreBusy,
  // Reload gives false, and the change stays for later), or held by the
  // caller already.
  bool Reload(TLockUse lock = {});
  // Locked: List and Base hold nothing until the next Load (nothing is
  // saved meanwhile, so the file keeps every entry).
  void Forget();

  // The active entry (List.FActive) follows its name through Save and
  // Reload; gone: none.
  TPasswdList List;
  std::string FileName;  // empty: nowhere to save

 private:
  void Adopt(const std::vector<TPasswdRec>& records, std::vector<TPasswdRec> base);
  TStoreKeys Keys() const;

  std::vector<TPasswdRec> FBase;
  bool FReadOnly = false;
};

}  // namespace tavrin
