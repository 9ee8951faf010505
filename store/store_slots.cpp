// Making and opening the slots of a protected store.
#include "store/store_slots.h"

#include <sodium.h>

#include <cstring>

#include "age/sodium.h"
#include "system/locked_memory.h"

namespace tavrin {

namespace {

// A passphrase slot: passes (32 bits), memory in KiB (32 bits), salt, then
// the store key wrapped. A keyring slot: the secret's id, then the store
// key wrapped under the keyring's secret. An account slot: the entropy,
// then the system's blob of the store key.
constexpr size_t kSaltSize = crypto_pwhash_SALTBYTES;  // 16
constexpr size_t kIdSize = 16;
// The nonce, the store key encrypted at its own length, then the tag. Bodies of passphrase and
// keyring slots therefore have one exact size, which their openers check before they read at fixed
// offsets.
constexpr size_t kWrappedSize = kSealNonceSize + kStoreKeySize + kSealTagSize;
constexpr size_t kPassphraseBody = 4 + 4 + kSaltSize + kWrappedSize;
constexpr size_t kKeyringBody = kIdSize + kWrappedSize;
constexpr size_t kEntropySize = 16;

// What a wrapped key is bound to: the format, the slot's kind and the
// fields before the wrapped key, so that none of them can be swapped.
std::vector<uint8_t> WrapContext(TSlotKind kind, const uint8_t* fields, size_t size) {
  std::vector<uint8_t> ad(kProtectedMagic, kProtectedMagic + sizeof kProtectedMagic);
  ad.push_back(static_cast<uint8_t>(kind));
  ad.insert(ad.end(), fields, fields + size);
  return ad;
}

// Appends the nonce and the sealed key to body, which must already hold all of the slot's fields
// and nothing else.
void Wrap(std::vector<uint8_t>& body, const TSecretBytes& storeKey, const uint8_t* kek, TSlotKind kind) {
  // Built before body grows: Unwrap rebuilds these bytes from the fields alone, and one byte more
  // or less here would make the tag fail.
  const std::vector<uint8_t> ad = WrapContext(kind, body.data(), body.size());
  const size_t at = body.size();
  body.resize(at + kWrappedSize);
  // Taken after the resize, which may move the body's bytes.
  uint8_t* nonce = &body[at];
  randombytes_buf(nonce, kSealNonceSize);
  unsigned long long n = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kSealNonceSize, &n, storeKey.data(), storeKey.size(), ad.data(),
                                             ad.size(), nullptr, nonce, kek);
}

// Undoes Wrap. The nonce starts right after the fields: at 24 in a passphrase slot, at 16 in a
// keyring slot. No size is checked here, so callers must have done it. Nothing comes back when the
// tag does not match, be it for another kek or for changed fields.
std::optional<TSecretBytes> Unwrap(const TSlot& slot, size_t fields, const uint8_t* kek) {
  const std::vector<uint8_t> ad = WrapContext(slot.Kind, slot.Body.data(), fields);
  const uint8_t* nonce = &slot.Body[fields];
  TSecretBytes key(kStoreKeySize);
  unsigned long long n = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(key.data(), &n, nullptr, nonce + kSealNonceSize,
                                                 kStoreKeySize + kSealTagSize, ad.data(), ad.size(), nonce,
                                                 kek) != 0)
    return std::nullopt;
  return key;
}

// Both ends are allowed: 10 passes over 524288 KiB go through, 11 passes or 7 KiB throw.
// PassphraseKey calls this, so the limits hold for making a slot as well as for opening one.
void CheckCost(TPassphraseCost cost) {
  if (cost.Passes < 1 || cost.Passes > kMaxPassphrasePasses || cost.MemoryKiB < kMinPassphraseMemoryKiB ||
      cost.MemoryKiB > kMaxPassphraseMemoryKiB)
    throw EProtectedRefused("a passphrase slot asks " + std::to_string(cost.Passes) + " passes over " +
                            std::to_string(cost.MemoryKiB) + " KiB, beyond what this program allows (1 to " +
                            std::to_string(kMaxPassphrasePasses) + " passes, " +
                            std::to_string(kMinPassphraseMemoryKiB) + " KiB to " +
                            std::to_string(kMaxPassphraseMemoryKiB / 1024) + " MiB)");
}

// The passphrase's key: Argon2id 1.3, one lane, as crypto_pwhash makes it.
TSecretBytes PassphraseKey(std::string_view passphrase, const uint8_t* salt, TPassphraseCost cost) {
  CheckCost(cost);
  TSecretBytes kek(kStoreKeySize);
  // A wrong passphrase is not noticed here: it gives another key, and Unwrap's tag check fails
  // later. A failure here throws instead, so that it is not taken for a wrong passphrase. The
  // default cost of 262144 KiB becomes 268435456 bytes.
  if (crypto_pwhash(kek.data(), kek.size(), passphrase.data(), passphrase.size(), salt, cost.Passes,
                    static_cast<size_t>(cost.MemoryKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("Argon2id could not allocate " + std::to_string(cost.MemoryKiB / 1024) +
                             " MiB for the passphrase: close other programs and try again");
  return kek;
}

// Two lowercase digits a byte, the high half first: 0xA7 gives "a7", and a 16-byte id 32
// characters. The keyring's secrets are stored, looked up and removed by this text, so changing
// its form would lose the existing ones.
std::string Hex(const uint8_t* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

}  // namespace

TSlot MakePassphraseSlot(const TSecretBytes& storeKey, std::string_view passphrase, TPassphraseCost cost) {
  EnsureSodium();
  TSlot slot{TSlotKind::Passphrase, {}};
  Put32(slot.Body, cost.Passes);
  Put32(slot.Body, cost.MemoryKiB);
  // The two numbers fill bytes 0 to 7 and the salt 8 to 23. Wrap appends from 24, where
  // OpenPassphraseSlot tells Unwrap to look.
  slot.Body.resize(8 + kSaltSize);
  randombytes_buf(&slot.Body[8], kSaltSize);
  const TSecretBytes kek = PassphraseKey(passphrase, &slot.Body[8], cost);
  // Declared after kek, so it is destroyed first, while the bytes it was given still exist.
  TMemoryLock locked(const_cast<uint8_t*>(kek.data()), kek.size());
  Wrap(slot.Body, storeKey, kek.data(), slot.Kind);
  return slot;
}

TSlot MakeAccountSlot(const TSecretBytes& storeKey, TAccountProtection& account) {
  EnsureSodium();
  TSlot slot{TSlotKind::WindowsAccount, std::vector<uint8_t>(kEntropySize)};
  randombytes_buf(slot.Body.data(), kEntropySize);
  // The body holds just the entropy at this point; OpenAccountSlot cuts the same 16 bytes off the
  // front to pass them back.
  const std::vector<uint8_t> blob = account.Protect(storeKey, slot.Body);
  // The blob shares the body with the entropy, so it has 16 bytes less than kMaxSlotBody. An empty
  // one is refused too, as OpenAccountSlot takes a body of entropy alone for one that does not
  // open.
  if (blob.empty() || blob.size() > kMaxSlotBody - kEntropySize)
    throw std::runtime_error("the Windows account's protection gave a blob of " + std::to_string(blob.size()) +
                             " bytes, more than a slot holds");
  slot.Body.insert(slot.Body.end(), blob.begin(), blob.end());
  return slot;
}

TSlot MakeKeyringSlot(const TSecretBytes& storeKey, TKeyring& keyring, const std::string& label) {
  EnsureSodium();
  TSlot slot{TSlotKind::SecretService, std::vector<uint8_t>(kIdSize)};
  randombytes_buf(slot.Body.data(), kIdSize);
  TSecretBytes kek(kStoreKeySize);
  TMemoryLock locked(kek.data(), kek.size());
  randombytes_buf(kek.data(), kek.size());
  // Stored before the slot is finished: if the keyring throws, no slot is returned whose secret
  // was never kept.
  keyring.Store(Hex(slot.Body.data(), kIdSize), kek, label);
  Wrap(slot.Body, storeKey, kek.data(), slot.Kind);
  return slot;
}

TPassphraseCost PassphraseCostOf(const TSlot& slot) {
  if (slot.Kind != TSlotKind::Passphrase || slot.Body.size() != kPassphraseBody)
    throw EProtectedRefused("a passphrase slot has " + std::to_string(slot.Body.size()) + " bytes, not " +
                            std::to_string(kPassphraseBody));
  return {Load32(&slot.Body[0]), Load32(&slot.Body[4])};
}

std::optional<TSecretBytes> OpenPassphraseSlot(const TSlot& slot, std::string_view passphrase) {
  EnsureSodium();
  // This check of kind and exact size covers the reads below, of the salt at 8 and the wrapped key
  // at 24. A misshapen slot throws here, where the account and keyring openers return nothing.
  const TPassphraseCost cost = PassphraseCostOf(slot);
  const TSecretBytes kek = PassphraseKey(passphrase, &slot.Body[8], cost);
  TMemoryLock locked(const_cast<uint8_t*>(kek.data()), kek.size());
  return Unwrap(slot, 8 + kSaltSize, kek.data());
}

std::optional<TSecretBytes> OpenAccountSlot(const TSlot& slot, TAccountProtection& account) {
  if (slot.Kind != TSlotKind::WindowsAccount || slot.Body.size() <= kEntropySize) return std::nullopt;
  const std::vector<uint8_t> entropy(slot.Body.begin(), slot.Body.begin() + kEntropySize);
  const std::vector<uint8_t> blob(slot.Body.begin() + kEntropySize, slot.Body.end());
  TSecretBytes key;
  // The length of this key comes out of the blob, not from a fixed layout as in Unwrap, so it has
  // to be checked.
  if (!account.Unprotect(blob, entropy, key) || key.size() != kStoreKeySize) return std::nullopt;
  return key;
}

std::optional<TSecretBytes> OpenKeyringSlot(const TSlot& slot, TKeyring& keyring) {
  EnsureSodium();
  if (slot.Kind != TSlotKind::SecretService || slot.Body.size() != kKeyringBody) return std::nullopt;
  std::optional<TSecretBytes> kek = keyring.Lookup(Hex(slot.Body.data(), kIdSize));
  // Unwrap passes only a pointer to the cipher, which reads a key of fixed length; a shorter
  // secret would be read past its end.
  if (!kek || kek->size() != kStoreKeySize) return std::nullopt;
  TMemoryLock locked(kek->data(), kek->size());
  return Unwrap(slot, kIdSize, kek->data());
}

// The slot holds only the id of its secret, so once that is gone from the keyring, copies of the
// slot in a backup do not open either. Slots of another kind or size are left alone.
void ForgetKeyringSlot(const TSlot& slot, TKeyring& keyring) {
  if (slot.Kind == TSlotKind::SecretService && slot.Body.size() == kKeyringBody)
    keyring.Remove(Hex(slot.Body.data(), kIdSize));
}

std::string SlotName(TSlotKind kind) {
  switch (kind) {
    case TSlotKind::Passphrase: return "passphrase";
    case TSlotKind::WindowsAccount: return "Windows account";
    case TSlotKind::SecretService: return "Secret Service keyring";
  }
  return "unknown kind " + std::to_string(static_cast<int>(kind));
}

// Goes over the slots twice: first those that need no question, in the header's order, then the
// passphrase slots for each passphrase given. The first key found ends it. A passphrase slot
// refused for its size or cost throws straight out, and the slots after it are not tried.
TUnlocked UnlockStore(const TProtectedHeader& header, TUnlockers& unlockers, const std::string& fileName) {
  std::vector<std::string> tried;
  auto note = [&](size_t i, const std::string& how) {
    // Slots are counted from 1 in the message but from 0 in TUnlocked: index 0 reads "Windows
    // account slot 1 (not on Windows)".
    tried.push_back(SlotName(header.Slots[i].Kind) + " slot " + std::to_string(i + 1) + " (" + how + ")");
  };
  for (size_t i = 0; i < header.Slots.size(); ++i) {
    const TSlot& slot = header.Slots[i];
    std::optional<TSecretBytes> key;
    if (slot.Kind == TSlotKind::WindowsAccount) {
      if (!unlockers.Account) {
        note(i, "not on Windows");
        continue;
      }
      key = OpenAccountSlot(slot, *unlockers.Account);
      if (!key) note(i, "made for another user or machine");
    } else if (slot.Kind == TSlotKind::SecretService) {
      if (!unlockers.Keyring) {
        note(i, "no Secret Service here");
        continue;
      }
      key = OpenKeyringSlot(slot, *unlockers.Keyring);
      if (!key) note(i, "its key is not in this keyring, or the keyring is locked");
    }
    // Passphrase slots and unknown kinds get here with no key and no note; the former have their
    // turn below.
    if (key) return {std::move(*key), i};
  }
  bool wrong = false;
  bool any = false;
  for (size_t i = 0; i < header.Slots.size(); ++i) any = any || header.Slots[i].Kind == TSlotKind::Passphrase;
  if (any) {
    if (!unlockers.AskPassphrase) {
      tried.push_back("passphrase (none given)");
    } else {
      for (int attempt = 0; attempt < unlockers.PassphraseAttempts; ++attempt) {
        std::optional<TSecretString> passphrase = unlockers.AskPassphrase(attempt);
        if (!passphrase) {
          tried.push_back("passphrase (none given)");
          break;
        }
        TMemoryLock locked(passphrase->data(), passphrase->size());
        for (size_t i = 0; i < header.Slots.size(); ++i) {
          if (header.Slots[i].Kind != TSlotKind::Passphrase) continue;
          // Each slot has its own salt and cost, so the passphrase's key is derived anew for each:
          // two slots and three wrong passphrases take six runs of Argon2id.
          if (std::optional<TSecretBytes> key = OpenPassphraseSlot(header.Slots[i], passphrase->View()))
            return {std::move(*key), i};
        }
        // Stays set if a later question is cancelled: a wrong passphrase and then none lists
        // "passphrase (none given)", with WrongPassphrase true.
        wrong = true;
        // Noted at the last attempt only, so three wrong passphrases make one entry in the list.
        if (attempt + 1 == unlockers.PassphraseAttempts) tried.push_back("passphrase (wrong)");
      }
    }
  }
  std::string list;
  for (const std::string& t : tried) list += (list.empty() ? "" : ", ") + t;
  // The list is empty when, for example, the header has no slots or only unknown kinds.
  EStoreLocked locked(fileName, list.empty() ? "no slot of a kind this program opens" : list);
  locked.WrongPassphrase = wrong;
  throw locked;
}

}  // namespace tavrin
