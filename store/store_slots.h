// The slots of a protected store: each wraps the store key on its own, by
// a passphrase (Argon2id), the Windows account (CryptProtectData) or the
// user's keyring (the Secret Service). Making one, opening one, and
// opening a store by whichever of its slots opens. Portable: the system's
// protections come in through the seams below.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/protected_format.h"
#include "store/store_file.h"
#include "system/account_protection.h"
#include "system/keyring.h"
#include "system/secret.h"

namespace tavrin {

// Argon2id's cost in a passphrase slot: passes over memoryKiB of memory.
struct TPassphraseCost {
  uint32_t Passes;
  uint32_t MemoryKiB;
  bool operator==(const TPassphraseCost&) const = default;
};
// About half a second on a current desktop (0.63 s in the 32-bit program
// under Wine).
inline constexpr TPassphraseCost kDefaultPassphraseCost{3, 256 * 1024};
// What a slot may ask, checked before any memory is taken: the 32-bit
// program cannot allocate 1 GiB in one block, and a changed pass count must
// not hold a reader for hours.
inline constexpr uint32_t kMaxPassphraseMemoryKiB = 512 * 1024;
inline constexpr uint32_t kMaxPassphrasePasses = 10;
inline constexpr uint32_t kMinPassphraseMemoryKiB = 8;  // Argon2id's own floor

// Making a slot for storeKey. Throws what the seam throws.
TSlot MakePassphraseSlot(const TSecretBytes& storeKey, std::string_view passphrase,
                         TPassphraseCost cost = kDefaultPassphraseCost);
TSlot MakeAccountSlot(const TSecretBytes& storeKey, TAccountProtection& account);
TSlot MakeKeyringSlot(const TSecretBytes& storeKey, TKeyring& keyring, const std::string& label);

// A passphrase slot's cost; throws EProtectedRefused when its body is not
// one's.
TPassphraseCost PassphraseCostOf(const TSlot& slot);

// Opening one slot: the store key, or nothing when the passphrase, the
// account or the keyring does not open it. A passphrase slot whose cost is
// beyond the ceiling is refused before anything is allocated
// (EProtectedRefused).
std::optional<TSecretBytes> OpenPassphraseSlot(const TSlot& slot, std::string_view passphrase);
std::optional<TSecretBytes> OpenAccountSlot(const TSlot& slot, TAccountProtection& account);
std::optional<TSecretBytes> OpenKeyringSlot(const TSlot& slot, TKeyring& keyring);
// The keyring's secret of a slot being removed.
void ForgetKeyringSlot(const TSlot& slot, TKeyring& keyring);

// A slot as a person reads it: "passphrase", "Windows account", ...
std::string SlotName(TSlotKind kind);

// What may open a store's slots. The silent ones first (the account, the
// keyring), then a passphrase, asked for only when a passphrase slot is to
// be tried; nothing given (Cancel) tries no more passphrases.
struct TUnlockers {
  TAccountProtection* Account = SystemAccountProtection();
  TKeyring* Keyring = SystemKeyring();
  std::function<std::optional<TSecretString>(int attempt)> AskPassphrase;
  int PassphraseAttempts = 1;  // passphrases asked for before giving up
};

struct TUnlocked {
  TSecretBytes Key;
  size_t Slot = 0;  // the slot that opened
};

// Opens a slot of header by what unlockers has. Throws EStoreLocked, or
// EProtectedRefused for a slot that may not be tried.
TUnlocked UnlockStore(const TProtectedHeader& header, TUnlockers& unlockers, const std::string& fileName);

}  // namespace tavrin
