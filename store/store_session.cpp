// The store session: load, save by merging, and reload after another writer.
#include "store/store_session.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "system/platform.h"
#include "store/store_file.h"

namespace tavrin {

// Keeps the entries being edited in List and, in FBase, the store as last read or written; the
// difference between the two is the unsaved work. Load fills both from the file. Save hands that
// difference to a fresh list, which merges it into the file's current contents, and Reload lays it
// over what another writer left. When the result differs from List, Adopt replaces both together.
void TStoreSession::Load(bool readOnly) {
  std::vector<TPasswdRec> records =
      ReadStore(FileName, Keys(), readOnly).value_or(std::vector<TPasswdRec>{});
  List.Clear();
  List.Assign(records);
  FBase = std::move(records);
  FReadOnly = readOnly;
}

TSaveResult TStoreSession::Save(TLockUse lock) {
  const std::vector<TPasswdRec> ours = List.Records();
  if (ours == FBase) return {};
  if (FileName.empty()) throw std::logic_error("the store has no file to be saved to");
  TPasswdList stored;
  stored.FStoreKey = List.FStoreKey;
  stored.FUnlock = List.FUnlock;
  TSaveResult result;
  result.BackupError =
      stored.UpdateFile(FileName, [&](TPasswdList& now) { now.Merge(FBase, ours); }, lock);
  std::vector<TPasswdRec> saved = stored.Records();
  result.OthersChanges = saved != ours;
  // With nothing from others, List already equals what was saved, so only the base moves on and
  // the active entry needs no care.
  if (result.OthersChanges)
    Adopt(saved, saved);
  else
    FBase = std::move(saved);
  return result;
}

bool TStoreSession::Reload(TLockUse lock) {
  if (FileName.empty()) return false;
  TPasswdList stored;
  try {
    std::optional<TStoreLock> taken;
    if (!lock.Held) taken.emplace(FileName, lock.Wait);
    stored.Assign(ReadStore(FileName, Keys(), FReadOnly).value_or(std::vector<TPasswdRec>{}));
  } catch (const EInOutError&) {
    return false;
  } catch (const EStoreRefused&) {
    return false;
  } catch (const EStoreLocked&) {
    return false;
  }
  std::vector<TPasswdRec> now = stored.Records();
  if (now == FBase) return false;  // our own save
  // Changes not saved yet stay on top of what came.
  const std::vector<TPasswdRec> ours = List.Records();
  if (ours != FBase) stored.Merge(FBase, ours);
  // The base gets the file's own records, not the merged ones, so that unsaved changes still
  // differ from it and the next Save writes them.
  Adopt(stored.Records(), std::move(now));
  return true;
}

void TStoreSession::Forget() {
  List.Clear();
  FBase.clear();
}

TStoreKeys TStoreSession::Keys() const { return TStoreKeys(List.FStoreKey, List.FUnlock.get()); }

void TStoreSession::Adopt(const std::vector<TPasswdRec>& records, std::vector<TPasswdRec> base) {
  // Taken before Assign, since an index may mean another entry afterwards.
  const bool hadActive = List.FActive >= 0 && List.FActive < List.Count();
  const std::string active = List.GetName(List.FActive);
  List.Assign(records);
  List.FActive = hadActive ? List.IndexOfName(active) : -1;
  FBase = std::move(base);
}

}  // namespace tavrin
