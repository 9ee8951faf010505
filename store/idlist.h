// The password entries, their encrypted store file, and the transform of
// clipboard text under the active entry's keys. Portable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypt/crypt.h"
#include "store/strings.h"
#include "store/text_payload.h"

namespace tavrin {

#pragma pack(push, 1)
// A length byte (0..16) and 16 character bytes.
struct TShortString16 {
  uint8_t Length;
  char Chars[16];

  // The characters the length counts; a length above 16 counts as 16.
  std::string Get() const;
  // The first 16 bytes of s; the bytes behind them become zero.
  void Set(const std::string& s);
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

// A store file that does not decode under the store key (a record with a
// length above 16: another store key, or a damaged file), or one cut short
// (a length that no whole number of entries has). Nothing was loaded from
// it, and it must not be written over.
class EStoreRefused : public std::runtime_error {
 public:
  explicit EStoreRefused(const std::string& fileName, bool cutShort = false);
  std::string FileName;
  bool CutShort;
};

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

  // Writes the store through a safe replace, and keeps the file it replaces
  // as fileName + ".bak" (one generation). Throws EInOutError. A backup that
  // cannot be written does not stop the save: its error code is returned
  // (0: kept, or nothing to keep).
  int SaveToFile(const std::string& fileName);
  // One change of the store file by one writer of many: under the store's
  // lock, loads fileName (none: an empty list), lets change alter the list
  // and saves it; the list then holds what was saved. Throws as
  // LoadFromFile and SaveToFile do, and returns what SaveToFile returns.
  int UpdateFile(const std::string& fileName, const std::function<void(TPasswdList&)>& change);
  // A missing file changes nothing. Throws EInOutError when the file cannot
  // be read and EStoreRefused when it does not decode; the list stays as it
  // was in both cases. The file is opened for writing too unless readOnly.
  void LoadFromFile(const std::string& fileName, bool readOnly = false);

  // The text transform.
  static std::string PackRuns(const std::string& text);
  // Packs n bytes at text into out, which has room for PackedBound of
  // them; gives the packed length.
  static size_t PackRunsTo(const char* text, size_t n, char* out);
  static size_t PackedBound(const char* text, size_t n);
  // Stops at a zero byte where a token begins, and at the end of packed.
  static std::string UnpackRuns(const std::string& packed);
  static std::string UnpackRuns(const char* packed, size_t n);
  // The armour of payload bytes in the given form (its envelope tag).
  std::string EncryptText(const std::string& text, TPayloadForm form = TPayloadForm::ShiftJis);
  std::string EncryptPayload(const TPayload& payload) { return EncryptText(payload.Bytes, payload.Form); }
  // The same armour handed to sink in pieces, never held whole.
  void EncryptTo(std::string_view text, TPayloadForm form, const TCrypt::TTextSink& sink);
  void DecryptBuffer(std::string_view armour);
  // The payload of what DecryptBuffer left in the work buffer.
  TPayload BufferPayload() const;
  // The payload bytes of armour; DecryptPayload also says their form.
  std::string DecryptText(const std::string& armour);
  TPayload DecryptPayload(const std::string& armour);
  bool IsEncrypted(std::string_view text);

  int32_t FActive = -1;  // the active entry; -1 or out of range: none
  TCrypt FCrypt;         // store file and master-key passes
  TCrypt FCrypt2;        // sub-key passes
  std::string FStoreKey;

 private:
  void QuickSort(int32_t l, int32_t r);
  const TPasswdRec* At(int32_t index) const;
  // Runs data through the second engine and back into the first: the
  // sub-key step between two master-key passes.
  void SubKeyPass(const std::string& subKey, uint8_t mode);

  std::vector<std::unique_ptr<TPasswdRec>> FItems;
};

}  // namespace tavrin
