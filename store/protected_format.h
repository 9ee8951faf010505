// The protected store's bytes: a header naming the format, its slots (each
// wraps the store key on its own) and the entries sealed under the store
// key with the header as associated data. Layout only: what opens a slot
// is store/store_slots.h's. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/passwd_list.h"
#include "system/secret.h"

namespace tavrin {

// "TAVRINPS", then the version (little-endian 16 bits).
inline constexpr char kProtectedMagic[8] = {'T', 'A', 'V', 'R', 'I', 'N', 'P', 'S'};
inline constexpr uint16_t kProtectedVersion = 1;
inline constexpr size_t kStoreKeySize = 32;
inline constexpr size_t kSealNonceSize = 24;  // XChaCha20-Poly1305
inline constexpr size_t kSealTagSize = 16;
// Named limits of what a file may claim, checked before anything is made
// of it.
inline constexpr size_t kMaxSlots = 16;
inline constexpr size_t kMaxSlotBody = 4096;
inline constexpr size_t kMaxProtectedFile = 0x7FFFFF00u;
// The sealed entries are padded with zeros to a multiple of this, so the
// file's length tells little of the names' and keys' lengths.
inline constexpr size_t kEntriesPadding = 256;

// The kinds of slot; a reader keeps a kind it does not know as it is.
enum class TSlotKind : uint8_t {
  Passphrase = 1,      // Argon2id over the user's passphrase
  WindowsAccount = 2,  // CryptProtectData for the current user
  SecretService = 3,   // a key in the user's keyring (libsecret)
};

// The kinds of entry are TEntryKind's (store/passwd_list.h); a reader
// refuses a kind it does not know.

struct TSlot {
  TSlotKind Kind;
  std::vector<uint8_t> Body;  // as the kind lays it out (store/store_slots.h)
  bool operator==(const TSlot&) const = default;
};

struct TProtectedHeader {
  uint16_t Version = kProtectedVersion;
  std::vector<TSlot> Slots;
};

// A protected store file that does not open: not of this format, cut
// short, a changed byte, a version or entry kind this program does not
// know, or no slot that opens. Nothing was loaded from it, and it must not
// be written over.
class EProtectedRefused : public std::runtime_error {
 public:
  explicit EProtectedRefused(const std::string& what) : std::runtime_error(what) {}
};

// The file begins as a protected store does (its magic); anything else is
// read as the older format.
inline bool IsProtectedStore(const uint8_t* data, size_t size) {
  return size >= sizeof kProtectedMagic && std::memcmp(data, kProtectedMagic, sizeof kProtectedMagic) == 0;
}

// The header of a file's bytes and where the sealed part starts. Throws
// EProtectedRefused (fileName in its message).
TProtectedHeader ParseProtectedHeader(const std::vector<uint8_t>& file, const std::string& fileName,
                                      size_t* sealedAt = nullptr);

// The entries of a file under storeKey (kStoreKeySize bytes). Throws
// EProtectedRefused when any byte of header or entries is not as sealed.
std::vector<TPasswdRec> OpenProtected(const std::vector<uint8_t>& file, const TSecretBytes& storeKey,
                                      const std::string& fileName);

// The file's bytes: header, a fresh nonce, the entries sealed under
// storeKey with everything before them as associated data.
std::vector<uint8_t> SealProtected(const TProtectedHeader& header, const std::vector<TPasswdRec>& records,
                                   const TSecretBytes& storeKey);

// The entries' plain form: a count (32 bits), each entry its kind (8 bits),
// its length (16 bits) and its body, then zeros to the padding. A Keys
// entry is three strings of a length byte (0..16) and that many bytes:
// name, master key, sub key. An AgeKeyPair entry: the name so, the
// identity ("AGE-SECRET-KEY-1...") so, the count of recipients (16 bits),
// each its name and its key ("age1...") so. An AgePassphrase entry: the
// name so, the passphrase's length (16 bits) and its bytes.
TSecretBytes EncodeEntries(const std::vector<TPasswdRec>& records);
std::vector<TPasswdRec> DecodeEntries(const TSecretBytes& plain, const std::string& fileName);

// Little-endian fields, named so that no pointer is ever cast to a wider
// type.
template <class TBytes>
void Put16(TBytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
template <class TBytes>
void Put32(TBytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace tavrin
