// The password entries of every kind (a name and two keys; an age key pair
// with its recipients; an age passphrase), in the user's order, and the
// keys of the active one. Portable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "system/platform.h"
#include "system/secret.h"
#include "store/strings.h"
#include "text/text_cipher.h"
#include "text/transform.h"

namespace tavrin {

class TStoreUnlock;

#pragma pack(push, 1)
// A length byte (0..16) and 16 character bytes.
struct TShortString16 {
  uint8_t Length;
  char Chars[16];

  // The characters the length counts; a length above 16 counts as 16.
  std::string Get() const;
  // The same without a copy (a key needs none).
  std::string_view View() const { return {Chars, Length > 16 ? 16u : Length}; }
  // The first 16 bytes of s; the bytes behind them become zero.
  void Set(std::string_view s);
};

#pragma pack(pop)

// The kinds of entry. Only a protected store holds the age kinds: the
// older format's file is the Keys records alone.
enum class TEntryKind : uint8_t {
  Keys = 1,           // a master key and a sub key (the older format's record)
  AgeKeyPair = 2,     // the user's own age identity and the recipients sealed to
  AgePassphrase = 3,  // a passphrase shared with others (age's scrypt)
};

// One recipient of a key pair: a name for a person ("Aiko", "Team"; UTF-8,
// may be empty) and the public key, "age1..." as age writes it.
struct TAgeRecipientEntry {
  std::string Name;
  std::string Key;
  bool operator==(const TAgeRecipientEntry&) const = default;
};

// An entry. Name, MasterKey and SubKey come first, laid out as the older
// format's 51-byte record; the age kinds use Name and the fields after.
struct TPasswdRec {
  TShortString16 Name;
  TShortString16 MasterKey;  // Keys
  TShortString16 SubKey;     // Keys
  TEntryKind Kind = TEntryKind::Keys;
  // AgeKeyPair: the identity, "AGE-SECRET-KEY-1..."; AgePassphrase: the
  // passphrase (UTF-8).
  TSecretString Secret;
  std::vector<TAgeRecipientEntry> Recipients;  // AgeKeyPair

  // The same entry: kind, name and what it holds (bytes past a length do
  // not count).
  bool operator==(const TPasswdRec& other) const;
  bool operator!=(const TPasswdRec& other) const { return !(*this == other); }
};

// Whether an entry name (Shift-JIS bytes) holds a control character (a
// line break, a tab, DEL...): such a name would break the settings file,
// which keeps the active entry's name on a line of its own, and shows as
// nothing. In Shift-JIS such bytes are always characters of their own.
bool NameHasControls(std::string_view sjisName);

class TPasswdList {
 public:
  TPasswdList();
  ~TPasswdList();
  TPasswdList(const TPasswdList&) = delete;
  TPasswdList& operator=(const TPasswdList&) = delete;

  void Clear();
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // The record at index (0 <= index < Count()).
  const TPasswdRec& Items(int32_t index) const { return *FItems.at(static_cast<size_t>(index)); }

  int32_t IndexOfName(const std::string& name) const;
  std::string GetName(int32_t index) const;
  std::string GetMasterKey(int32_t index) const;
  std::string GetSubKey(int32_t index) const;
  void Put(const TPasswdRec& rec);
  void Delete(int32_t index);
  void Sort();
  void ToStrings(TStrings& strings) const;
  // The entries as they stand, and the list made of such a copy.
  std::vector<TPasswdRec> Records() const;
  void Assign(const std::vector<TPasswdRec>& records);
  // Brings into this list (the store as it is now) the changes that made
  // ours of base: entries ours added or changed are put, entries ours
  // deleted are deleted unless changed here since base. The list is sorted
  // when a name was added. A list still equal to base becomes ours.
  void Merge(const std::vector<TPasswdRec>& base, const std::vector<TPasswdRec>& ours);

  // The text cipher of the active entry's keys; none active, or one of an
  // age kind: the default key.
  TTextCipher Cipher() const;
  // What a copy is transformed with by the active entry's kind, and every
  // identity of the store: a copy of the keys, safe on a worker thread.
  TEntryKeys Keys() const;

  // The entry at index as the password page shows it: its kind, a key
  // pair's public key ("age1..."; other kinds: empty) and recipients.
  TEntryKind Kind(int32_t index) const;
  std::string PublicKey(int32_t index) const;
  const std::vector<TAgeRecipientEntry>& Recipients(int32_t index) const;

  // Whether the list is of a protected store (its key held): only such a
  // store holds age entries.
  bool Protected() const;
  // New age entries, put at the end as Put puts (Sort after, as for Put);
  // the new entry's index. A key pair of a fresh identity, or of an
  // identity file's text (one identity, as age's key generator writes it);
  // a passphrase entry (UTF-8, typed twice by whoever asks for it). Throw
  // ENeedsProtection (store/age_entries.h) when the store is not protected,
  // EEntryRefused for a bad name, a name in use, a bad identity file or
  // passphrase; nothing then changes.
  int32_t AddKeyPair(const std::string& name);
  int32_t ImportKeyPair(const std::string& name, std::string_view identityFile);
  int32_t AddPassphrase(const std::string& name, std::string_view passphrase);
  // An age entry made by store/age_entries.h's calls (the command line
  // makes it before it locks the store); the same refusals.
  int32_t PutNew(TPasswdRec rec);
  // A key pair's recipients. Throw EEntryRefused for a bad key (the
  // message says what is wrong with it), a bad name, a key already there,
  // an entry of another kind or an index out of range.
  void AddRecipient(int32_t entry, const std::string& name, std::string_view key);
  // The keys of a recipients file's text, unnamed; keys already there are
  // passed over. The number added; a bad line refused before any is added.
  size_t AddRecipientsOfFile(int32_t entry, std::string_view recipientsFile);
  void RenameRecipient(int32_t entry, size_t recipient, const std::string& name);
  void RemoveRecipient(int32_t entry, size_t recipient);

  // The store file under FStoreKey (or FUnlock's key when protected), as
  // store/store_file.h reads and writes it. SaveToFile returns the backup's error code (0: kept, or nothing to
  // keep). UpdateFile makes one change under the store's lock: the list
  // then holds what was saved. LoadFromFile leaves the list as it was when
  // the file is missing or fails to load.
  int SaveToFile(const std::string& fileName);
  int UpdateFile(const std::string& fileName, const std::function<void(TPasswdList&)>& change,
                 TLockUse lock = {});
  void LoadFromFile(const std::string& fileName, bool readOnly = false);

  // The active entry; -1 or out of range: none. Delete, Sort, Assign and
  // Merge keep it the same entry (by its name), or none when it went;
  // loading a file starts with none.
  int32_t FActive = -1;
  std::string FStoreKey;
  // What opens a protected store, shared by every list of one store (none:
  // such a store is refused as locked).
  std::shared_ptr<TStoreUnlock> FUnlock;

 private:
  void QuickSort(int32_t l, int32_t r);
  const TPasswdRec* At(int32_t index) const;
  TPasswdRec& KeyPairAt(int32_t index);

  std::vector<std::unique_ptr<TPasswdRec>> FItems;
};

}  // namespace tavrin
