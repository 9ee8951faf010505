// A protected store as a program holds it open (its key once a slot gave
// it, its slots as last read), and the changes of its protection: protect
// a store of the older format, add or remove a slot, change the
// passphrase, save a copy in the older format. Portable.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/protected_format.h"
#include "store/store_slots.h"
#include "system/locked_memory.h"
#include "system/secret.h"

namespace tavrin {

class TStoreUnlock {
 public:
  TStoreUnlock();
  TStoreUnlock(const TStoreUnlock&) = delete;
  TStoreUnlock& operator=(const TStoreUnlock&) = delete;

  // What opens the slots when the key held does not open a file.
  TUnlockers Unlockers;

  bool Open() const { return FOpen; }
  // The entries of a protected file's bytes: by the key held, or, when the
  // slots changed since (another writer changed the passphrase) or no key
  // is held, by a slot, whose key is then held. Throws EProtectedRefused
  // or EStoreLocked, and then holds what it held.
  std::vector<TPasswdRec> Read(const std::vector<uint8_t>& file, const std::string& fileName);
  // The entries sealed under the key held, with the slots last read.
  std::vector<uint8_t> Seal(const std::vector<TPasswdRec>& records) const;
  // Forgets the key (wiped); the next read asks a slot again.
  void Lock();

  const TProtectedHeader& Header() const { return FHeader; }
  const TSecretBytes& Key() const { return FKey; }
  void Hold(const TSecretBytes& key, TProtectedHeader header);

 private:
  TSecretBytes FKey;  // kStoreKeySize bytes, never moved: it stays locked
  TMemoryLock FLock;
  bool FOpen = false;
  TProtectedHeader FHeader;
};

// The slots a store is protected with, or that are added to it.
struct TNewSlots {
  std::optional<TSecretString> Passphrase;
  TPassphraseCost Cost = kDefaultPassphraseCost;
  bool Account = false;  // Windows only
  bool Keyring = false;  // where a Secret Service runs
};

// Makes the slots asked for a store key; throws std::runtime_error when
// one cannot be made here (no account protection, no keyring).
std::vector<TSlot> MakeSlots(const TSecretBytes& storeKey, const TNewSlots& slots, const TUnlockers& unlockers,
                             const std::string& fileName);

// Protects the store at fileName, under its lock: its entries as the older
// format holds them under legacyKey (no file: none), under a new store key
// with the slots asked, written in place of the file; then the older
// format's backup and aside file (fileName + ".bak", ".new") are
// overwritten and removed, and the backup holds the protected store.
// unlock holds the new key. Throws std::runtime_error (a store already
// protected), EStoreRefused, EInOutError.
void ProtectStore(const std::string& fileName, const std::string& legacyKey, const TNewSlots& slots,
                  TStoreUnlock& unlock);

// The entries of the protected store at fileName through unlock (which
// then holds its key). Throws std::runtime_error (no file, not
// protected), EStoreRefused, EStoreLocked, EInOutError.
std::vector<TPasswdRec> ReadProtectedStore(const std::string& fileName, TStoreUnlock& unlock);

// Adds slots to an open store (its entries sealed again under the same
// key), or removes its slot at index (never the last; a keyring slot's
// secret goes from the keyring too). Under the store's lock; the file is
// read through unlock, which must open it.
void AddSlots(const std::string& fileName, const TNewSlots& slots, TStoreUnlock& unlock);
void RemoveSlot(const std::string& fileName, size_t index, TStoreUnlock& unlock);

// A new store key: the passphrase slots give way to one of the new
// passphrase, the account and keyring slots are made again where this
// system has them; the names of the slots it could not make again (and
// that are gone) are returned.
std::vector<std::string> ChangePassphrase(const std::string& fileName, const TSecretString& passphrase,
                                          TPassphraseCost cost, TStoreUnlock& unlock);

// The store's entries written to outName in the older format under
// legacyKey: a copy for a peer that reads only that. The older format has
// no age entries: they are left out, and their number returned.
size_t ExportLegacy(const std::string& fileName, const std::string& outName, const std::string& legacyKey,
                  TStoreUnlock& unlock);

}  // namespace tavrin
