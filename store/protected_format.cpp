// Parsing, sealing and opening the protected store's bytes.
#include "store/protected_format.h"

#include <sodium.h>

#include <cstring>
#include <unordered_map>

#include "age/sodium.h"
#include "store/age_entries.h"
#include "system/locked_memory.h"

namespace tavrin {

namespace {

constexpr size_t kFixedHead = sizeof kProtectedMagic + 2 + 1;  // magic, version, slot count
constexpr size_t kSlotHead = 1 + 2;                            // kind, body length

// The text in why completes a sentence that begins "the protected store", so it starts with a
// verb. As this never returns, the checks that call it need no exit of their own.
[[noreturn]] void Refuse(const std::string& why, const std::string& fileName) {
  throw EProtectedRefused("the protected store " + why + ": " + fileName);
}

// Writes the layout that ParseProtectedHeader reads, numbers in the same order and widths; a slot
// with a body of 10 bytes takes 13. The two must change together, and SealProtected relies on
// these bytes as the associated data.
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
  // The version is judged before the slots are read, so a file of another version is refused for
  // that reason and not as a damaged one.
  header.Version = Load16(&file[sizeof kProtectedMagic]);
  if (header.Version != kProtectedVersion)
    Refuse("is of version " + std::to_string(header.Version) + ", which this program does not read (it reads " +
               std::to_string(kProtectedVersion) + "): open it with a newer Tavrin",
           fileName);
  const size_t count = file[sizeof kProtectedMagic + 2];
  if (count == 0 || count > kMaxSlots)
    Refuse("claims " + std::to_string(count) + " slots (1 to " + std::to_string(kMaxSlots) + " open a store)",
           fileName);
  // at never passes the file's end. That is why the checks below subtract it from the size: the
  // difference cannot wrap, and no sum with a length from the file is needed.
  size_t at = kFixedHead;
  for (size_t i = 0; i < count; ++i) {
    if (file.size() - at < kSlotHead) Refuse("is cut short (in its slots)", fileName);
    // The kind is not checked here: a slot of an unknown number is kept in the header as it was
    // read.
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
  // This is where the nonce begins; the sealed entries follow it.
  if (sealedAt) *sealedAt = at;
  return header;
}

std::vector<TPasswdRec> OpenProtected(const std::vector<uint8_t>& file, const TSecretBytes& storeKey,
                                      const std::string& fileName) {
  EnsureSodium();
  size_t at = 0;
  // Only the offset is wanted from the header here. The call also makes sure that a nonce and a
  // tag follow it, without which the sizes worked out below would wrap.
  ParseProtectedHeader(file, fileName, &at);
  // The cipher takes the key as a bare pointer and reads a fixed number of bytes from it, so the
  // length has to be checked first.
  if (storeKey.size() != kStoreKeySize) Refuse("needs a key of 32 bytes", fileName);
  const uint8_t* nonce = file.data() + at;
  const uint8_t* sealed = nonce + kSealNonceSize;
  const size_t sealedSize = file.size() - at - kSealNonceSize;
  // The buffer has its full size before it is locked, so the lock covers all of it; the resize
  // after decryption does not grow it.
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

// Lays the file out as header, nonce and sealed entries, the order OpenProtected expects. A wrong
// key size or slot count is the caller's mistake and throws logic_error, while bad file contents
// are refused with EProtectedRefused.
std::vector<uint8_t> SealProtected(const TProtectedHeader& header, const std::vector<TPasswdRec>& records,
                                   const TSecretBytes& storeKey) {
  EnsureSodium();
  if (storeKey.size() != kStoreKeySize) throw std::logic_error("a protected store's key has 32 bytes");
  if (header.Slots.empty() || header.Slots.size() > kMaxSlots)
    throw std::logic_error("a protected store has 1 to 16 slots");
  std::vector<uint8_t> file = HeaderBytes(header);
  // Serves both as the length of the associated data, header and nonce together, and as the offset
  // where the sealed part starts.
  const size_t ad = file.size() + kSealNonceSize;
  file.resize(ad);
  // A fresh nonce for each sealing: two contents sealed under one key with the same nonce would
  // lose the cipher's protection.
  randombytes_buf(file.data() + ad - kSealNonceSize, kSealNonceSize);
  const TSecretBytes plain = EncodeEntries(records);
  // This may move the buffer, so the pointers for the call below are taken only afterwards. The
  // cipher reads the bytes before ad and writes from ad on, so the two do not overlap.
  file.resize(ad + plain.size() + kSealTagSize);
  unsigned long long sealedSize = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(file.data() + ad, &sealedSize, plain.data(), plain.size(),
                                             file.data(), ad, nullptr, file.data() + ad - kSealNonceSize,
                                             storeKey.data());
  return file;
}

namespace {

template <class TBytes>
void PutString8(TBytes& out, std::string_view s) {
  // The length is a single byte, so s may have at most 255 bytes; passphrases are written with a
  // two-byte length instead.
  out.push_back(static_cast<uint8_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

// Writes the fields in the order ReadBody takes them. Nothing in the bytes names a field, so a
// change to one needs the same change in the other.
void PutBody(TSecretBytes& out, const TPasswdRec& r) {
  switch (r.Kind) {
    case TEntryKind::Keys:
      for (const TShortString16* s : {&r.Name, &r.MasterKey, &r.SubKey}) PutString8(out, s->View());
      return;
    case TEntryKind::AgeKeyPair:
      PutString8(out, r.Name.View());
      PutString8(out, r.Secret.View());
      Put16(out, static_cast<uint16_t>(r.Recipients.size()));
      for (const TAgeRecipientEntry& to : r.Recipients) {
        PutString8(out, to.Name);
        PutString8(out, to.Key);
      }
      return;
    case TEntryKind::AgePassphrase:
      PutString8(out, r.Name.View());
      Put16(out, static_cast<uint16_t>(r.Secret.size()));
      out.insert(out.end(), r.Secret.begin(), r.Secret.end());
      return;
  }
  throw std::logic_error("an entry of no known kind");
}

// Reads an entry's fields in turn, never past its body.
class TBodyReader {
 public:
  // Keeps references to the bytes and the file name, and the views it hands out point into those
  // bytes, so both must outlive the reader.
  TBodyReader(const TSecretBytes& plain, size_t at, size_t length, const std::string& fileName)
      : FPlain(plain), FAt(at), FEnd(at + length), FFileName(fileName) {}
  std::string_view Take(size_t n) {
    // FAt never passes FEnd, so the difference cannot wrap. FEnd is this entry's end, so a wrong
    // length cannot reach into the next entry.
    if (FEnd - FAt < n) Refuse("has an entry cut short", FFileName);
    const std::string_view s(reinterpret_cast<const char*>(&FPlain[FAt]), n);
    FAt += n;
    return s;
  }
  uint8_t Byte() { return static_cast<uint8_t>(Take(1)[0]); }
  uint16_t Word() { return Load16(reinterpret_cast<const uint8_t*>(Take(2).data())); }
  std::string_view String8() { return Take(Byte()); }
  void Short(TShortString16& s) {
    const size_t n = Byte();
    // Refused here because Set would quietly cut the field to 16 bytes.
    if (n > 16) Refuse("has an entry with a field of over 16 bytes", FFileName);
    s.Set(Take(n));
  }
  void End() const {
    if (FAt != FEnd) Refuse("has an entry longer than its fields", FFileName);
  }

 private:
  const TSecretBytes& FPlain;
  size_t FAt, FEnd;
  const std::string& FFileName;
};

TPasswdRec ReadBody(uint8_t kind, TBodyReader& in, const std::string& fileName) {
  TPasswdRec r{};
  // The age kinds are checked as they were when made: a faulty writer's
  // entry is refused here, not met as a key that does not parse.
  try {
    switch (static_cast<TEntryKind>(kind)) {
      case TEntryKind::Keys:
        for (TShortString16* s : {&r.Name, &r.MasterKey, &r.SubKey}) in.Short(*s);
        break;
      case TEntryKind::AgeKeyPair: {
        TShortString16 name{};
        in.Short(name);
        r = KeyPairEntryOf(name.View(), TSecretString(in.String8()).View());
        const size_t count = in.Word();
        if (count > kAgeRecipientsMost)
          Refuse("has a key pair of over " + std::to_string(kAgeRecipientsMost) + " recipients", fileName);
        for (size_t i = 0; i < count; ++i) {
          // Read in a statement of its own because C++ leaves the order of a call's arguments
          // open: with both reads inside the call, name and key could change places.
          const std::string_view toName = in.String8();
          AddRecipientTo(r, CheckedRecipient(toName, in.String8()));
        }
        break;
      }
      case TEntryKind::AgePassphrase: {
        TShortString16 name{};
        in.Short(name);
        const size_t n = in.Word();
        r = PassphraseEntry(name.View(), TSecretString(in.Take(n)).View());
        break;
      }
      default:
        Refuse("holds an entry of a kind this program does not know (" + std::to_string(kind) +
                   "): open it with a newer Tavrin",
               fileName);
    }
  } catch (const EEntryRefused& e) {
    // The refusal becomes an EProtectedRefused that names the file, so the reader of a store meets
    // a bad entry as it does other damage.
    Refuse(std::string("has an entry that does not hold (") + e.what() + ")", fileName);
  }
  in.End();
  return r;
}

}  // namespace

TSecretBytes EncodeEntries(const std::vector<TPasswdRec>& records) {
  TSecretBytes out;
  // Room for Keys entries at their longest, 3 bytes of head and 51 of body (three length bytes and
  // three times 16 characters), plus the padding. Longer age entries can still make the buffer
  // grow.
  out.reserve((4 + records.size() * (3 + 51) + kEntriesPadding) / kEntriesPadding * kEntriesPadding);
  Put32(out, static_cast<uint32_t>(records.size()));
  for (const TPasswdRec& r : records) {
    out.push_back(static_cast<uint8_t>(r.Kind));
    // The length is known only once the body is written, so two zero bytes hold its place. An
    // index is kept and not a pointer, as the buffer may move; a body of 300 bytes is then filled
    // in as 44, 1.
    const size_t lengthAt = out.size();
    Put16(out, 0);
    PutBody(out, r);
    const size_t body = out.size() - lengthAt - 2;
    if (body > 0xFFFF) throw std::logic_error("an entry of over 64 KiB");
    out[lengthAt] = static_cast<uint8_t>(body);
    out[lengthAt + 1] = static_cast<uint8_t>(body >> 8);
  }
  // Rounds up to whole blocks of kEntriesPadding with zeros and adds nothing to an exact multiple,
  // so the sealed size follows the entries only in steps. DecodeEntries accepts nothing but zeros
  // there.
  out.resize((out.size() + kEntriesPadding - 1) / kEntriesPadding * kEntriesPadding, 0);
  return out;
}

std::vector<TPasswdRec> DecodeEntries(const TSecretBytes& plain, const std::string& fileName) {
  // Sealed, so only a writer with the key made these bytes; still every
  // length is checked, so that a faulty writer cannot make us read past.
  if (plain.size() < 4) Refuse("holds no entry count", fileName);
  const uint32_t count = Load32(plain.data());
  size_t at = 4;
  // An entry takes at least its 3 bytes of head, so 64 bytes can hold no more than 20. The check
  // also bounds the reserve below, which would otherwise trust a count of up to 32 bits.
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
    TBodyReader in(plain, at, length, fileName);
    TPasswdRec r = ReadBody(kind, in, fileName);
    // The reader's End has shown that the fields fill exactly this length, so at now stands at the
    // next entry's head.
    at += length;
    // As the older format: a later entry of a name seen replaces it.
    const auto [seen, added] = byName.emplace(r.Name.Get(), entries.size());
    // The map holds each name's place in entries, so a repeated name is replaced at its first
    // position whatever its kind: A, B, A' gives A', B.
    if (added)
      entries.push_back(std::move(r));
    else
      entries[seen->second] = std::move(r);
  }
  for (; at < plain.size(); ++at)
    if (plain[at] != 0) Refuse("has bytes after its entries", fileName);
  return entries;
}

}  // namespace tavrin
