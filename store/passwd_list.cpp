// The password entries and the active entry's cipher.
#include "store/passwd_list.h"

#include <cstring>
#include <unordered_map>
#include <utility>

#include "store/age_entries.h"
#include "store/cipher_settings.h"
#include "store/protected_store.h"
#include "system/platform.h"
#include "store/store_file.h"

namespace tavrin {

bool NameHasControls(std::string_view sjisName) {
  // The cast matters where char is signed: a Shift-JIS byte of 0x80 or more would be negative
  // there and count as a control.
  for (const char c : sjisName)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

std::string TShortString16::Get() const { return std::string(View()); }

// s must not point into this string's own Chars, which are cleared before the copy.
void TShortString16::Set(std::string_view s) {
  const size_t n = s.size() > 16 ? 16 : s.size();
  std::memset(Chars, 0, sizeof Chars);
  std::memcpy(Chars, s.data(), n);
  Length = static_cast<uint8_t>(n);
}

bool TPasswdRec::operator==(const TPasswdRec& other) const {
  // Recipients compare in order, so the same ones in another order make a different entry, which
  // Merge then treats as a change.
  return Kind == other.Kind && Name.View() == other.Name.View() && MasterKey.View() == other.MasterKey.View() &&
         SubKey.View() == other.SubKey.View() && Secret.View() == other.Secret.View() &&
         Recipients == other.Recipients;
}

TPasswdList::TPasswdList() : FStoreKey(StoreKey()) {}

TPasswdList::~TPasswdList() { Clear(); }

void TPasswdList::Clear() {
  FActive = -1;
  FItems.clear();
}

// Gives null for any index outside the list, including an FActive of -1; the getters and Cipher
// rely on that instead of checking for themselves.
const TPasswdRec* TPasswdList::At(int32_t index) const {
  return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)].get() : nullptr;
}

// Names match byte for byte here, while Sort orders them through CompareNames, so names that
// differ only in letter case are separate entries.
int32_t TPasswdList::IndexOfName(const std::string& name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (FItems[static_cast<size_t>(i)]->Name.Get() == name) return i;
  return -1;
}

std::string TPasswdList::GetName(int32_t index) const {
  const TPasswdRec* r = At(index);
  return r ? r->Name.Get() : std::string();
}

std::string TPasswdList::GetMasterKey(int32_t index) const {
  const TPasswdRec* r = At(index);
  return r ? r->MasterKey.Get() : std::string();
}

std::string TPasswdList::GetSubKey(int32_t index) const {
  const TPasswdRec* r = At(index);
  return r ? r->SubKey.Get() : std::string();
}

// An entry of the same name is overwritten where it stands, so its index and FActive still hold; a
// new name goes to the end.
void TPasswdList::Put(const TPasswdRec& rec) {
  const TPasswdRec copy = rec;
  const std::string name = copy.Name.Get();
  for (auto& item : FItems)
    if (item->Name.Get() == name) {
      *item = copy;
      return;
    }
  FItems.push_back(std::make_unique<TPasswdRec>(copy));
}

void TPasswdList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return;
  FItems.erase(FItems.begin() + index);
  // The active entry stays the same entry; deleted, there is none.
  if (index == FActive) FActive = -1;
  else if (index < FActive) --FActive;
}

// Sorting swaps the pointers and not the records, so the active record keeps its address and is
// found again by it afterwards.
void TPasswdList::Sort() {
  const TPasswdRec* active = At(FActive);
  if (Count() > 1) QuickSort(0, Count() - 1);
  if (!active) return;
  for (int32_t i = 0; i < Count(); ++i)
    if (FItems[static_cast<size_t>(i)].get() == active) FActive = i;
}

void TPasswdList::QuickSort(int32_t l, int32_t r) {
  int32_t i = l, j = r;
  // The pivot is the record itself: it stays the same when exchanges move it.
  const TPasswdRec* pivot = FItems[static_cast<size_t>((l + r) / 2)].get();
  const std::string p = pivot->Name.Get();
  auto name = [this](int32_t k) { return FItems[static_cast<size_t>(k)]->Name.Get(); };
  // Both scans stop at names equal to the pivot, which keeps i and j inside the range. For c, a, b
  // the pivot is a: c and a change places, i ends at 1 and j at 0, and only c, b is left to sort.
  do {
    while (CompareNames(name(i), p) < 0) ++i;
    while (CompareNames(name(j), p) > 0) --j;
    if (i <= j) {
      std::swap(FItems[static_cast<size_t>(i)], FItems[static_cast<size_t>(j)]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (l < j) QuickSort(l, j);
  if (i < r) QuickSort(i, r);
}

void TPasswdList::ToStrings(TStrings& strings) const {
  strings.BeginUpdate();
  strings.Clear();
  for (const auto& item : FItems) strings.Add(item->Name.Get());
  strings.EndUpdate();
}

std::vector<TPasswdRec> TPasswdList::Records() const {
  std::vector<TPasswdRec> records;
  records.reserve(FItems.size());
  for (const auto& item : FItems) records.push_back(*item);
  return records;
}

void TPasswdList::Assign(const std::vector<TPasswdRec>& records) {
  // The name is taken before the records go, since the old index means nothing in the new list.
  // Whether there was an active entry is kept apart from it, because an entry's name may be empty.
  const std::string active = At(FActive) ? GetName(FActive) : std::string();
  const bool hadActive = At(FActive) != nullptr;
  FItems.clear();
  for (const TPasswdRec& r : records) FItems.push_back(std::make_unique<TPasswdRec>(r));
  // The same entry by its name, or none when it is gone.
  FActive = hadActive ? IndexOfName(active) : -1;
}

void TPasswdList::Merge(const std::vector<TPasswdRec>& base, const std::vector<TPasswdRec>& ours) {
  // Nobody else changed the store: ours, as it is (an import's order too).
  if (Records() == base) {
    Assign(ours);
    return;
  }
  // These point into base and ours, which stay unchanged throughout; only this list is edited.
  std::unordered_map<std::string, const TPasswdRec*> before, after;
  for (const TPasswdRec& r : base) before[r.Name.Get()] = &r;
  for (const TPasswdRec& r : ours) after[r.Name.Get()] = &r;
  bool added = false;
  // Take base A, B, ours A', B, C and a store that now holds A, B': A' and C are put, and B' stays
  // because ours left B alone.
  for (const TPasswdRec& r : ours) {
    const auto was = before.find(r.Name.Get());
    if (was != before.end() && *was->second == r) continue;  // not ours to say
    // This has to be asked before Put, after which the name is there in any case. An entry we
    // changed and another writer deleted also counts as added.
    added = added || IndexOfName(r.Name.Get()) < 0;
    Put(r);
  }
  // What base had and ours lacks was deleted by us. A renamed entry shows up as such a deletion
  // together with an added name.
  for (const TPasswdRec& r : base) {
    if (after.count(r.Name.Get())) continue;
    const int32_t here = IndexOfName(r.Name.Get());
    // Keys another writer changed since are kept: their change is newer.
    if (here >= 0 && Items(here) == r) Delete(here);
  }
  if (added) Sort();
}

TTextCipher TPasswdList::Cipher() const {
  // The keys straight from the record: no copy of them to wipe.
  const TPasswdRec* r = At(FActive);
  return r && r->Kind == TEntryKind::Keys ? TTextCipher(r->MasterKey.View(), r->SubKey.View()) : TTextCipher();
}

TEntryKeys TPasswdList::Keys() const {
  TEntryKeys keys;
  // Every entry is passed on, whatever its kind; the flag marks the active one, and none is marked
  // when FActive is -1.
  for (int32_t i = 0; i < Count(); ++i) AddEntryKeys(*FItems[static_cast<size_t>(i)], i == FActive, keys);
  return keys;
}

TEntryKind TPasswdList::Kind(int32_t index) const {
  const TPasswdRec* r = At(index);
  return r ? r->Kind : TEntryKind::Keys;
}

std::string TPasswdList::PublicKey(int32_t index) const {
  const TPasswdRec* r = At(index);
  return r ? PublicKeyOf(*r) : std::string();
}

const std::vector<TAgeRecipientEntry>& TPasswdList::Recipients(int32_t index) const {
  // Gives a bad index an empty list that outlives the call, as the result is a reference.
  static const std::vector<TAgeRecipientEntry> kNone;
  const TPasswdRec* r = At(index);
  return r ? r->Recipients : kNone;
}

bool TPasswdList::Protected() const { return FUnlock && FUnlock->Open(); }

// Unlike Put, a name already in the list is refused and not replaced. The index returned holds
// only until the list is sorted or an earlier entry is deleted.
int32_t TPasswdList::PutNew(TPasswdRec rec) {
  if (!Protected()) throw ENeedsProtection();
  const std::string name = rec.Name.Get();
  if (IndexOfName(name) >= 0)
    throw EEntryRefused(TEntryRefusal::NameInUse,
                        "an entry of that name is in the store already: choose another name, or delete it first");
  FItems.push_back(std::make_unique<TPasswdRec>(std::move(rec)));
  return Count() - 1;
}

int32_t TPasswdList::AddKeyPair(const std::string& name) {
  // Checked before the identity is made, so none is generated for a store that cannot hold it;
  // PutNew checks again for those who call it directly.
  if (!Protected()) throw ENeedsProtection();
  return PutNew(NewKeyPairEntry(name));
}

int32_t TPasswdList::ImportKeyPair(const std::string& name, std::string_view identityFile) {
  if (!Protected()) throw ENeedsProtection();
  return PutNew(KeyPairEntryOfFile(name, identityFile));
}

int32_t TPasswdList::AddPassphrase(const std::string& name, std::string_view passphrase) {
  if (!Protected()) throw ENeedsProtection();
  return PutNew(PassphraseEntry(name, passphrase));
}

// An index out of range and an entry of another kind give the same refusal code; only the message
// tells them apart.
TPasswdRec& TPasswdList::KeyPairAt(int32_t index) {
  if (!At(index)) throw EEntryRefused(TEntryRefusal::NotAKeyPair, "no entry at " + std::to_string(index));
  TPasswdRec& r = *FItems[static_cast<size_t>(index)];
  if (r.Kind != TEntryKind::AgeKeyPair)
    throw EEntryRefused(TEntryRefusal::NotAKeyPair, "only a key pair entry has recipients");
  return r;
}

void TPasswdList::AddRecipient(int32_t entry, const std::string& name, std::string_view key) {
  TPasswdRec& r = KeyPairAt(entry);
  AddRecipientTo(r, CheckedRecipient(name, key));
}

size_t TPasswdList::AddRecipientsOfFile(int32_t entry, std::string_view recipientsFile) {
  TPasswdRec& r = KeyPairAt(entry);
  // The keys are added to a copy that replaces the entry at the end, so a refusal halfway leaves
  // the entry as it was.
  TPasswdRec changed = r;
  size_t added = 0;
  for (TAgeRecipientEntry& to : RecipientsOfFile(recipientsFile)) {
    bool there = false;
    // Compared with the growing copy, so a key repeated within the file is dropped too: K1, K1, K2
    // for an entry that has K2 adds one.
    for (const TAgeRecipientEntry& had : changed.Recipients) there = there || had.Key == to.Key;
    if (there) continue;
    AddRecipientTo(changed, std::move(to));
    ++added;
  }
  r = std::move(changed);
  return added;
}

void TPasswdList::RenameRecipient(int32_t entry, size_t recipient, const std::string& name) {
  TPasswdRec& r = KeyPairAt(entry);
  if (recipient >= r.Recipients.size())
    throw EEntryRefused(TEntryRefusal::NoSuchRecipient, "no recipient at " + std::to_string(recipient));
  r.Recipients[recipient].Name = CheckedRecipientName(name);
}

void TPasswdList::RemoveRecipient(int32_t entry, size_t recipient) {
  TPasswdRec& r = KeyPairAt(entry);
  if (recipient >= r.Recipients.size())
    throw EEntryRefused(TEntryRefusal::NoSuchRecipient, "no recipient at " + std::to_string(recipient));
  r.Recipients.erase(r.Recipients.begin() + static_cast<ptrdiff_t>(recipient));
}

int TPasswdList::SaveToFile(const std::string& fileName) { return WriteStore(fileName, Records(), TStoreKeys(FStoreKey, FUnlock.get())); }

int TPasswdList::UpdateFile(const std::string& fileName, const std::function<void(TPasswdList&)>& change,
                            TLockUse lock) {
  const auto changeRecords = [&](std::vector<TPasswdRec>& records) {
    // Clear drops the active entry first; Assign alone would carry it over by name. So change
    // starts with none active, and the one it sets stays set.
    Clear();
    Assign(records);
    change(*this);
    records = Records();
  };
  return UpdateStore(fileName, TStoreKeys(FStoreKey, FUnlock.get()), changeRecords, lock);
}

void TPasswdList::LoadFromFile(const std::string& fileName, bool readOnly) {
  // Reading comes before Clear, so a throw leaves the old entries in place; an empty result also
  // returns without touching them.
  auto records = ReadStore(fileName, TStoreKeys(FStoreKey, FUnlock.get()), readOnly);
  if (!records) return;
  Clear();
  Assign(*records);
}

}  // namespace tavrin
