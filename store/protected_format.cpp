// Parsing, sealing and opening the protected store's bytes.
#include "store/protected_format.h"

#include <sodium.h>

#include <cstring>
#include <unordered_map>

#include "age/sodium.h"
#include "system/locked_memory.h"

namespace tavrin {

namespace {

constexpr size_t kFixedHead = sizeof kProtectedMagic + 2 + 1;  // magic, version, slot count
constexpr size_t kSlotHead = 1 + 2;                            // kind, body length

[[noreturn]] void Refuse(const std::string& why, const std::string& fileName) {
  throw EProtectedRefused("the protected store " + why + ": " + fileName);
}

std::vector<uint8_t> HeaderBytes(const TProtectedHeader& header) {
  std::vector<uint8_t> out(kProtectedMagic, kProtectedMagic + sizeof kProtectedMagic);
  Put16(out, header.Version);
  out.push_back(static_cast<uint8_t>(header.Slots.size()));
  for (const TSlot& slot : header.Slots) {
    out.push_back(static_cast<uint8_t>(slot.Kind));
    Put16(out, static_cast<uint16_t>(slot.Body.size()));
    out.insert(out.end(), slot.Body.begin(), slot.Body.end());
  }
  return out;
}

}  // namespace

TProtectedHeader ParseProtectedHeader(const std::vector<uint8_t>& file, const std::string& fileName,
                                      size_t* sealedAt) {
  if (file.size() > kMaxProtectedFile) Refuse("is larger than any store (over 2 GiB)", fileName);
  if (!IsProtectedStore(file.data(), file.size())) Refuse("does not begin as one", fileName);
  if (file.size() < kFixedHead) Refuse("is cut short (in its header)", fileName);
  TProtectedHeader header;
  header.Version = Load16(&file[sizeof kProtectedMagic]);
  if (header.Version != kProtectedVersion)
    Refuse("is of version " + std::to_string(header.Version) + ", which this program does not read (it reads " +
               std::to_string(kProtectedVersion) + "): open it with a newer Tavrin",
           fileName);
  const size_t count = file[sizeof kProtectedMagic + 2];
  if (count == 0 || count > kMaxSlots)
    Refuse("claims " + std::to_string(count) + " slots (1 to " + std::to_string(kMaxSlots) + " open a store)",
           fileName);
  size_t at = kFixedHead;
  for (size_t i = 0; i < count; ++i) {
    if (file.size() - at < kSlotHead) Refuse("is cut short (in its slots)", fileName);
    const auto kind = static_cast<TSlotKind>(file[at]);
    const size_t length = Load16(&file[at + 1]);
    at += kSlotHead;
    if (length == 0 || length > kMaxSlotBody)
      Refuse("has a slot of " + std::to_string(length) + " bytes (1 to " + std::to_string(kMaxSlotBody) + ")",
             fileName);
    if (file.size() - at < length) Refuse("is cut short (in its slots)", fileName);
    header.Slots.push_back({kind, std::vector<uint8_t>(file.begin() + static_cast<ptrdiff_t>(at),
                                                       file.begin() + static_cast<ptrdiff_t>(at + length))});
    at += length;
  }
  if (file.size() - at < kSealNonceSize + kSealTagSize) Refuse("is cut short (before its entries)", fileName);
  if (sealedAt) *sealedAt = at;
  return header;
}

std::vector<TPasswdRec> OpenProtected(const std::vector<uint8_t>& file, const TSecretBytes& storeKey,
                                      const std::string& fileName) {
  EnsureSodium();
  size_t at = 0;
  ParseProtectedHeader(file, fileName, &at);
  if (storeKey.size() != kStoreKeySize) Refuse("needs a key of 32 bytes", fileName);
  const uint8_t* nonce = file.data() + at;
  const uint8_t* sealed = nonce + kSealNonceSize;
  const size_t sealedSize = file.size() - at - kSealNonceSize;
  TSecretBytes plain(sealedSize - kSealTagSize);
  TMemoryLock locked(plain.data(), plain.size());
  unsigned long long plainSize = 0;
  // Everything before the sealed part is associated data: a changed byte
  // anywhere in the header or a slot fails as a changed entry does.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plainSize, nullptr, sealed, sealedSize,
                                                 file.data(), at + kSealNonceSize, nonce, storeKey.data()) != 0)
    Refuse("does not open under its key (a changed or damaged byte, or another store's key)", fileName);
  plain.resize(static_cast<size_t>(plainSize));
  return DecodeEntries(plain, fileName);
}

std::vector<uint8_t> SealProtected(const TProtectedHeader& header, const std::vector<TPasswdRec>& records,
                                   const TSecretBytes& storeKey) {
  EnsureSodium();
  if (storeKey.size() != kStoreKeySize) throw std::logic_error("a protected store's key has 32 bytes");
  if (header.Slots.empty() || header.Slots.size() > kMaxSlots)
    throw std::logic_error("a protected store has 1 to 16 slots");
  std::vector<uint8_t> file = HeaderBytes(header);
  const size_t ad = file.size() + kSealNonceSize;
  file.resize(ad);
  randombytes_buf(file.data() + ad - kSealNonceSize, kSealNonceSize);
  const TSecretBytes plain = EncodeEntries(records);
  file.resize(ad + plain.size() + kSealTagSize);
  unsigned long long sealedSize = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(file.data() + ad, &sealedSize, plain.data(), plain.size(),
                                             file.data(), ad, nullptr, file.data() + ad - kSealNonceSize,
                                             storeKey.data());
  return file;
}

TSecretBytes EncodeEntries(const std::vector<TPasswdRec>& records) {
  TSecretBytes out;
  out.reserve((4 + records.size() * (3 + 51) + kEntriesPadding) / kEntriesPadding * kEntriesPadding);
  Put32(out, static_cast<uint32_t>(records.size()));
  for (const TPasswdRec& r : records) {
    out.push_back(static_cast<uint8_t>(TEntryKind::Keys));
    const size_t lengthAt = out.size();
    Put16(out, 0);
    for (const TShortString16* s : {&r.Name, &r.MasterKey, &r.SubKey}) {
      const size_t n = s->Length > 16 ? 16 : s->Length;
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), s->Chars, s->Chars + n);
    }
    const size_t body = out.size() - lengthAt - 2;
    out[lengthAt] = static_cast<uint8_t>(body);
    out[lengthAt + 1] = static_cast<uint8_t>(body >> 8);
  }
  out.resize((out.size() + kEntriesPadding - 1) / kEntriesPadding * kEntriesPadding, 0);
  return out;
}

std::vector<TPasswdRec> DecodeEntries(const TSecretBytes& plain, const std::string& fileName) {
  // Sealed, so only a writer with the key made these bytes; still every
  // length is checked, so that a faulty writer cannot make us read past.
  if (plain.size() < 4) Refuse("holds no entry count", fileName);
  const uint32_t count = Load32(plain.data());
  size_t at = 4;
  if (count > (plain.size() - at) / 3) Refuse("claims more entries than it holds", fileName);
  std::vector<TPasswdRec> entries;
  entries.reserve(count);
  std::unordered_map<std::string, size_t> byName;
  for (uint32_t i = 0; i < count; ++i) {
    if (plain.size() - at < 3) Refuse("is cut short in its entries", fileName);
    const uint8_t kind = plain[at];
    const size_t length = Load16(&plain[at + 1]);
    at += 3;
    if (plain.size() - at < length) Refuse("is cut short in its entries", fileName);
    if (kind != static_cast<uint8_t>(TEntryKind::Keys))
      Refuse("holds an entry of a kind this program does not know (" + std::to_string(kind) +
                 "): open it with a newer Tavrin",
             fileName);
    TPasswdRec r{};
    size_t p = at;
    for (TShortString16* s : {&r.Name, &r.MasterKey, &r.SubKey}) {
      if (p >= at + length) Refuse("has an entry cut short", fileName);
      const size_t n = plain[p++];
      if (n > 16 || at + length - p < n) Refuse("has an entry with a field of over 16 bytes", fileName);
      s->Length = static_cast<uint8_t>(n);
      std::memcpy(s->Chars, &plain[p], n);
      p += n;
    }
    if (p != at + length) Refuse("has an entry longer than its fields", fileName);
    at += length;
    // As the older format: a later entry of a name seen replaces its keys.
    const auto [seen, added] = byName.emplace(r.Name.Get(), entries.size());
    if (added)
      entries.push_back(r);
    else
      entries[seen->second] = r;
  }
  for (; at < plain.size(); ++at)
    if (plain[at] != 0) Refuse("has bytes after its entries", fileName);
  return entries;
}

}  // namespace tavrin
