// Reading, decoding, encoding and writing the store file.
#include "store/store_file.h"

#include <optional>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "crypt/crypt.h"
#include "system/platform.h"
#include "store/age_entries.h"
#include "store/protected_format.h"
#include "store/protected_store.h"

namespace tavrin {

EStoreRefused::EStoreRefused(const std::string& fileName, const std::string& why, bool cutShort)
    : std::runtime_error(why), FileName(fileName), CutShort(cutShort) {}

EStoreRefused EStoreRefused::Because(const std::string& fileName, const std::string& why) {
  return EStoreRefused(fileName, why, false);
}

EStoreLocked::EStoreLocked(const std::string& fileName, const std::string& tried)
    : std::runtime_error("no slot of the protected store opens (tried: " + tried + "): " + fileName),
      FileName(fileName),
      Tried(tried) {}

EStoreRefused::EStoreRefused(const std::string& fileName, bool cutShort)
    : std::runtime_error(cutShort ? "the store file is cut short or damaged (its length fits no whole "
                                    "number of entries): " + fileName
                                  : "the store file does not open under the store key (another key, "
                                    "or a damaged file): " + fileName),
      FileName(fileName),
      CutShort(cutShort) {}

namespace {

// The older format's record: a name and two keys, 51 bytes.
#pragma pack(push, 1)
struct TLegacyRecord {
  TShortString16 Name, MasterKey, SubKey;
};
#pragma pack(pop)
static_assert(sizeof(TLegacyRecord) == kStoreRecordSize, "a store record is 51 bytes");

}  // namespace

std::vector<TPasswdRec> DecodeStore(const std::vector<uint8_t>& file, const std::string& storeKey,
                                    const std::string& fileName) {
  if (file.size() > kStoreFileMost) throw EFileTooLarge(fileName, kStoreFileMost);
  // Whole records, padded to the next block: any other length lost bytes.
  const size_t whole = file.size() / sizeof(TLegacyRecord) * sizeof(TLegacyRecord);
  if ((whole + 7) / 8 * 8 != file.size()) throw EStoreRefused(fileName, true);
  TCrypt crypt;
  crypt.SetKey(storeKey);
  crypt.Prepare(cmDecrypt);
  const auto size = static_cast<int32_t>(file.size());
  uint8_t* buffer = crypt.Reserve(size);
  if (size > 0) std::memcpy(buffer, file.data(), file.size());
  crypt.FDataLen = size;
  const size_t count = static_cast<size_t>(crypt.Run(true)) / sizeof(TLegacyRecord);
  std::vector<TPasswdRec> records(count);
  for (size_t i = 0; i < count; ++i) {
    TLegacyRecord legacy;
    std::memcpy(&legacy, buffer + i * sizeof legacy, sizeof legacy);
    // Under another key every length byte is noise: refuse the whole file
    // rather than load junk that the next save would write over it.
    const bool noise = legacy.Name.Length > 16 || legacy.MasterKey.Length > 16 || legacy.SubKey.Length > 16;
    records[i].Name = legacy.Name;
    records[i].MasterKey = legacy.MasterKey;
    records[i].SubKey = legacy.SubKey;
    Wipe(&legacy, sizeof legacy);
    if (noise) throw EStoreRefused(fileName);
  }
  // As TPasswdList::Put, a later record of the same name replaces the
  // earlier's keys in place, but found by hash: a large store decodes in
  // linear time.
  std::vector<TPasswdRec> entries;
  entries.reserve(records.size());
  std::unordered_map<std::string, size_t> byName;
  byName.reserve(records.size());
  for (const TPasswdRec& r : records) {
    const auto [at, added] = byName.emplace(r.Name.Get(), entries.size());
    if (added)
      entries.push_back(r);
    else
      entries[at->second] = r;
  }
  return entries;
}

std::vector<uint8_t> EncodeStore(const std::vector<TPasswdRec>& records, const std::string& storeKey) {
  // The engine counts in 32 bits: a larger store would wrap.
  if (records.size() > kStoreEntriesMost) throw std::length_error("more entries than a store may hold");
  TCrypt crypt;
  crypt.SetKey(storeKey);
  crypt.Prepare(cmEncrypt);
  // Only a protected store holds the age kinds.
  for (const TPasswdRec& r : records)
    if (r.Kind != TEntryKind::Keys) throw ENeedsProtection();
  const auto n = static_cast<int32_t>(sizeof(TLegacyRecord) * records.size());
  uint8_t* buffer = crypt.Reserve(n);
  for (size_t i = 0; i < records.size(); ++i) {
    TLegacyRecord legacy{records[i].Name, records[i].MasterKey, records[i].SubKey};
    std::memcpy(buffer + i * sizeof legacy, &legacy, sizeof legacy);
    Wipe(&legacy, sizeof legacy);
  }
  crypt.FDataLen = n;
  const int32_t m = crypt.Run(true);
  return std::vector<uint8_t>(crypt.FBuffer.get(), crypt.FBuffer.get() + m);
}

namespace {

// The entries of a store file's bytes, of either format.
std::vector<TPasswdRec> DecodeEither(const std::vector<uint8_t>& file, const TStoreKeys& keys,
                                     const std::string& fileName) {
  if (!IsProtectedStore(file.data(), file.size())) return DecodeStore(file, keys.Legacy, fileName);
  if (!keys.Unlock)
    throw EStoreLocked(fileName, "nothing: this part of the program does not open a protected store");
  try {
    return keys.Unlock->Read(file, fileName);
  } catch (const EProtectedRefused& e) {
    throw EStoreRefused::Because(fileName, e.what());
  }
}

bool WritesProtected(const TStoreKeys& keys) { return keys.Unlock && keys.Unlock->Open(); }

}  // namespace

std::optional<std::vector<TPasswdRec>> ReadStore(const std::string& fileName, const TStoreKeys& keys,
                                                 bool readOnly) {
  if (!FileExists(fileName)) return std::nullopt;
  return DecodeEither(ReadStoreFile(fileName, !readOnly, kStoreFileMost), keys, fileName);
}

int WriteStore(const std::string& fileName, const std::vector<TPasswdRec>& records, const TStoreKeys& keys) {
  if (fileName.empty()) return 0;
  if (records.size() > kStoreEntriesMost) throw EFileTooLarge(fileName, kStoreFileMost);
  const bool protect = WritesProtected(keys);
  const std::vector<uint8_t> image = protect ? keys.Unlock->Seal(records) : EncodeStore(records, keys.Legacy);
  int backupError = 0;
  if (FileExists(fileName)) {
    try {
      const std::vector<uint8_t> previous = ReadStoreFile(fileName, false, kStoreFileMost);
      // A new backup holds the same secrets: it takes the store's rights.
      // The older format's bytes are never kept beside a protected store.
      if (!protect || IsProtectedStore(previous.data(), previous.size()))
        WriteFileReplacing(fileName + ".bak", previous.data(), previous.size(), fileName);
    } catch (const EInOutError& e) {
      backupError = e.ErrorCode != 0 ? e.ErrorCode : -1;
    }
  }
  WriteFileReplacing(fileName, image.data(), image.size());
  return backupError;
}

int UpdateStore(const std::string& fileName, const TStoreKeys& keys,
                const std::function<void(std::vector<TPasswdRec>&)>& change, TLockUse lock) {
  std::optional<TStoreLock> taken;
  if (!lock.Held) taken.emplace(fileName, lock.Wait);
  std::vector<TPasswdRec> records = ReadStore(fileName, keys).value_or(std::vector<TPasswdRec>{});
  change(records);
  return WriteStore(fileName, records, keys);
}

}  // namespace tavrin
