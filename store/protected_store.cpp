// The protected store held open, and the changes of its protection.
#include "store/protected_store.h"

#include <sodium.h>

#include <stdexcept>

#include "age/sodium.h"
#include "system/platform.h"
#include "store/store_file.h"

namespace tavrin {

// Keeps an opened store's key in memory and carries out each change of slots or key as a read, a
// new header and a rewrite. TStoreUnlock carries the state between these steps: Read fills it,
// Seal uses its key and header, and Hold replaces both. The functions that change slots take the
// store's lock, read through ReadProtectedStore, and put the new header in the TStoreUnlock before
// WriteStore, which seals with whatever is held. ProtectStore and ChangePassphrase draw a new key
// instead, seal with it directly and hand it over last.
TStoreUnlock::TStoreUnlock() : FKey(kStoreKeySize), FLock(FKey.data(), FKey.size()) {}

std::vector<TPasswdRec> TStoreUnlock::Read(const std::vector<uint8_t>& file, const std::string& fileName) {
  TProtectedHeader header = ParseProtectedHeader(file, fileName);
  if (FOpen) {
    try {
      std::vector<TPasswdRec> records = OpenProtected(file, FKey, fileName);
      // Moved only once the entries have opened: after a refusal the handler still compares this
      // header's slots with the held ones.
      FHeader = std::move(header);
      return records;
    } catch (const EProtectedRefused&) {
      // The same slots and our key fails: a damaged file, not a new key.
      if (header.Slots == FHeader.Slots) throw;
    }
  }
  // Reached with no key held, or when the held key failed and the slots differ. Hold comes last,
  // so a throw from either call here leaves the old key and header in place.
  const TUnlocked unlocked = UnlockStore(header, Unlockers, fileName);
  std::vector<TPasswdRec> records = OpenProtected(file, unlocked.Key, fileName);
  Hold(unlocked.Key, std::move(header));
  return records;
}

std::vector<uint8_t> TStoreUnlock::Seal(const std::vector<TPasswdRec>& records) const {
  // After Lock the key bytes are wiped, so sealing then would use a key that no slot wraps.
  if (!FOpen) throw std::logic_error("a protected store is sealed only with its key");
  return SealProtected(FHeader, records, FKey);
}

void TStoreUnlock::Lock() {
  Wipe(FKey.data(), FKey.size());
  FOpen = false;
}

void TStoreUnlock::Hold(const TSecretBytes& key, TProtectedHeader header) {
  if (key.size() != kStoreKeySize) throw std::logic_error("a protected store's key has 32 bytes");
  // Copied into the existing buffer, not assigned: FLock was given this address and size, and a
  // reallocation would leave the key outside the locked memory.
  std::copy(key.begin(), key.end(), FKey.begin());
  FHeader = std::move(header);
  FOpen = true;
}

// Builds the slots in a fixed order: passphrase, account, keyring. The first kind that cannot be
// made throws, so a caller gets all it asked for or nothing.
std::vector<TSlot> MakeSlots(const TSecretBytes& storeKey, const TNewSlots& slots, const TUnlockers& unlockers,
                             const std::string& fileName) {
  std::vector<TSlot> made;
  if (slots.Passphrase) {
    // An absent passphrase skips this slot, while one that is present but empty is an error.
    if (slots.Passphrase->empty()) throw std::runtime_error("an empty passphrase protects nothing: " + fileName);
    made.push_back(MakePassphraseSlot(storeKey, slots.Passphrase->View(), slots.Cost));
  }
  if (slots.Account) {
    if (!unlockers.Account) throw std::runtime_error("a Windows account slot is made only on Windows: " + fileName);
    made.push_back(MakeAccountSlot(storeKey, *unlockers.Account));
  }
  if (slots.Keyring) {
    if (!unlockers.Keyring)
      throw std::runtime_error("no Secret Service answers here (no session bus, or a build without libsecret): " +
                               fileName);
    made.push_back(MakeKeyringSlot(storeKey, *unlockers.Keyring, "Tavrin store key: " + fileName));
  }
  if (made.empty()) throw std::runtime_error("no slot asked for: " + fileName);
  return made;
}

// Takes no lock itself; the callers in this file hold the store's lock around it. A refusal by the
// format is rethrown as EStoreRefused, so callers see one type for a damaged file of either
// format.
std::vector<TPasswdRec> ReadProtectedStore(const std::string& fileName, TStoreUnlock& unlock) {
  if (!FileExists(fileName)) throw std::runtime_error("no store file " + fileName);
  const std::vector<uint8_t> file = ReadStoreFile(fileName, false, kStoreFileMost);
  if (!IsProtectedStore(file.data(), file.size()))
    throw std::runtime_error("the store is not protected (protect it first): " + fileName);
  try {
    return unlock.Read(file, fileName);
  } catch (const EProtectedRefused& e) {
    throw EStoreRefused::Because(fileName, e.what());
  }
}

namespace {

// The limit itself is allowed: 14 slots and 2 more pass, 15 and 2 more make 17 and throw.
void CheckSlotCount(size_t count, const std::string& fileName) {
  if (count > kMaxSlots)
    throw std::runtime_error("a store has at most " + std::to_string(kMaxSlots) + " slots: " + fileName);
}

}  // namespace

void ProtectStore(const std::string& fileName, const std::string& legacyKey, const TNewSlots& slots,
                  TStoreUnlock& unlock) {
  EnsureSodium();
  TStoreLock lock(fileName);
  std::vector<TPasswdRec> records;
  if (FileExists(fileName)) {
    const std::vector<uint8_t> file = ReadStoreFile(fileName, true, kStoreFileMost);
    if (IsProtectedStore(file.data(), file.size()))
      throw std::runtime_error("the store is protected already (add a slot to it instead): " + fileName);
    records = DecodeStore(file, legacyKey, fileName);
  }
  TSecretBytes key(kStoreKeySize);
  // Locked before the random bytes are drawn, so the key is never written to unlocked pages of
  // this buffer.
  TMemoryLock locked(key.data(), key.size());
  randombytes_buf(key.data(), key.size());
  TProtectedHeader header;
  // Slots and image are complete before any file is touched: a failure up to here leaves the old
  // store and its backup as they were.
  header.Slots = MakeSlots(key, slots, unlock.Unlockers, fileName);
  const std::vector<uint8_t> image = SealProtected(header, records, key);
  // The older format's backup is overwritten, and the protected store takes
  // its place first, so that a failure from here on still leaves a store
  // that opens; then the store's own older bytes are overwritten.
  const std::string backup = fileName + ".bak";
  OverwriteFile(backup);
  WriteFileReplacing(backup, image.data(), image.size(), fileName);
  OverwriteFile(fileName);
  WriteFileReplacing(fileName, image.data(), image.size());
  OverwriteAndRemove(fileName + ".new");
  unlock.Hold(key, std::move(header));
}

void AddSlots(const std::string& fileName, const TNewSlots& slots, TStoreUnlock& unlock) {
  TStoreLock lock(fileName);
  const std::vector<TPasswdRec> records = ReadProtectedStore(fileName, unlock);
  TProtectedHeader header = unlock.Header();
  for (TSlot& slot : MakeSlots(unlock.Key(), slots, unlock.Unlockers, fileName)) header.Slots.push_back(std::move(slot));
  // Checked before Hold, so too many slots change neither the held header nor the file.
  CheckSlotCount(header.Slots.size(), fileName);
  unlock.Hold(unlock.Key(), std::move(header));
  // WriteStore seals through unlock because it is open; the legacy key goes unused.
  WriteStore(fileName, records, TStoreKeys({}, &unlock));
}

void RemoveSlot(const std::string& fileName, size_t index, TStoreUnlock& unlock) {
  TStoreLock lock(fileName);
  const std::vector<TPasswdRec> records = ReadProtectedStore(fileName, unlock);
  TProtectedHeader header = unlock.Header();
  // The index counts from 0 and the message from 1: index 2 in a store of two slots reports "no
  // slot 3 (it has 2)".
  if (index >= header.Slots.size())
    throw std::runtime_error("the store has no slot " + std::to_string(index + 1) + " (it has " +
                             std::to_string(header.Slots.size()) + "): " + fileName);
  if (header.Slots.size() == 1)
    throw std::runtime_error("the store's last slot is never removed (nothing would open it): " + fileName);
  // Copied before the erase, because the keyring step at the end still needs the slot's body.
  const TSlot gone = header.Slots[index];
  header.Slots.erase(header.Slots.begin() + static_cast<ptrdiff_t>(index));
  unlock.Hold(unlock.Key(), std::move(header));
  WriteStore(fileName, records, TStoreKeys({}, &unlock));
  // The backup still has the slot: it goes from there too.
  const std::vector<uint8_t> image = unlock.Seal(records);
  // WriteStore has just copied the previous file, removed slot included, to the backup; this
  // replaces that copy.
  WriteFileReplacing(fileName + ".bak", image.data(), image.size(), fileName);
  if (gone.Kind == TSlotKind::SecretService && unlock.Unlockers.Keyring)
    ForgetKeyringSlot(gone, *unlock.Unlockers.Keyring);
}

std::vector<std::string> ChangePassphrase(const std::string& fileName, const TSecretString& passphrase,
                                          TPassphraseCost cost, TStoreUnlock& unlock) {
  TStoreLock lock(fileName);
  const std::vector<TPasswdRec> records = ReadProtectedStore(fileName, unlock);
  const TProtectedHeader old = unlock.Header();
  TSecretBytes key(kStoreKeySize);
  TMemoryLock locked(key.data(), key.size());
  randombytes_buf(key.data(), key.size());
  TNewSlots again;
  again.Passphrase = passphrase;
  again.Cost = cost;
  std::vector<std::string> dropped;
  for (const TSlot& slot : old.Slots) {
    // The assignment runs only for a slot of this kind, so a store without an account slot does
    // not gain one. With two passphrase slots and an account slot, and no account unlocker here,
    // the new store has one passphrase slot and one name is returned.
    if (slot.Kind == TSlotKind::WindowsAccount && !(again.Account = unlock.Unlockers.Account != nullptr))
      dropped.push_back(SlotName(slot.Kind));
    if (slot.Kind == TSlotKind::SecretService && !(again.Keyring = unlock.Unlockers.Keyring != nullptr))
      dropped.push_back(SlotName(slot.Kind));
  }
  TProtectedHeader header;
  header.Slots = MakeSlots(key, again, unlock.Unlockers, fileName);
  // The old key still opens the old backup: it is sealed again too.
  const std::vector<uint8_t> image = SealProtected(header, records, key);
  WriteFileReplacing(fileName, image.data(), image.size());
  WriteFileReplacing(fileName + ".bak", image.data(), image.size(), fileName);
  // Old keyring secrets go only after both files are written under the new key; earlier, a failed
  // write could leave a store whose keyring slot no longer opens.
  if (unlock.Unlockers.Keyring)
    for (const TSlot& slot : old.Slots) ForgetKeyringSlot(slot, *unlock.Unlockers.Keyring);
  unlock.Hold(key, std::move(header));
  return dropped;
}

size_t ExportLegacy(const std::string& fileName, const std::string& outName, const std::string& legacyKey,
                    TStoreUnlock& unlock) {
  std::vector<TPasswdRec> records;
  {
    TStoreLock lock(fileName);
    records = ReadProtectedStore(fileName, unlock);
  }
  // Must come before EncodeStore, which throws on any entry that is not of kind Keys. Of five
  // entries with two age ones, three are written and 2 is returned.
  const size_t left = std::erase_if(records, [](const TPasswdRec& r) { return r.Kind != TEntryKind::Keys; });
  const std::vector<uint8_t> image = EncodeStore(records, legacyKey);
  WriteFileReplacing(outName, image.data(), image.size());
  return left;
}

}  // namespace tavrin
