// The password entries: a name and two keys each, in the user's order, and
// the cipher of the active one. Portable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "system/platform.h"
#include "store/strings.h"
#include "text/text_cipher.h"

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

struct TPasswdRec {
  TShortString16 Name;
  TShortString16 MasterKey;
  TShortString16 SubKey;

  // The same entry: name and both keys (bytes past a length do not count).
  bool operator==(const TPasswdRec& other) const;
  bool operator!=(const TPasswdRec& other) const { return !(*this == other); }
};
#pragma pack(pop)
static_assert(sizeof(TPasswdRec) == 51, "a store record is 51 bytes");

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

  // The text cipher of the active entry's keys; none active: the default key.
  TTextCipher Cipher() const;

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

  std::vector<std::unique_ptr<TPasswdRec>> FItems;
};

}  // namespace tavrin
