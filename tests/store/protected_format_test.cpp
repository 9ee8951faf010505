// The protected store's format: a store made outside the program opens,
// what the program writes reads back, and no changed or missing byte and
// no slot beyond the ceiling gets through.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/protected_store_vectors.h"
#include "store/protected_format.h"
#include "store/store_slots.h"
#include "support/store_support.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

using testing::Rec;

// The cheapest cost Argon2id takes: format tests need no strength.
constexpr TPassphraseCost kCheap{1, 8};

// An account protection that ties a blob to its entropy, as the system's does.
class FakeAccount final : public TAccountProtection {
 public:
  std::vector<uint8_t> Protect(const TSecretBytes& secret, const std::vector<uint8_t>& entropy) override {
    std::vector<uint8_t> blob = entropy;
    blob.insert(blob.end(), secret.begin(), secret.end());
    return blob;
  }
  bool Unprotect(const std::vector<uint8_t>& blob, const std::vector<uint8_t>& entropy, TSecretBytes& secret) override {
    if (blob.size() < entropy.size() || !std::equal(entropy.begin(), entropy.end(), blob.begin())) return false;
    secret.assign(blob.begin() + static_cast<ptrdiff_t>(entropy.size()), blob.end());
    return true;
  }
};

class FakeKeyring final : public TKeyring {
 public:
  void Store(const std::string& id, const TSecretBytes& secret, const std::string&) override { items[id] = secret; }
  std::optional<TSecretBytes> Lookup(const std::string& id) override {
    const auto found = items.find(id);
    if (found == items.end()) return std::nullopt;
    return found->second;
  }
  void Remove(const std::string& id) override { items.erase(id); }
  std::map<std::string, TSecretBytes> items;
};

TSecretBytes NewKey() {
  TSecretBytes key(kStoreKeySize);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  return key;
}

const std::vector<TPasswdRec> kRecords = {Rec("alpha", "master-1"), Rec("\x93\xfa\x96\x7b", "0123456789abcdef", "sub"),
                                          Rec("", ""), Rec("zeta", "k", "\x81\x40")};

// Opens a file the way a reader does: its slots by what is given, then its
// entries by the key a slot gave.
std::vector<TPasswdRec> Open(const std::vector<uint8_t>& file, const char* passphrase,
                             TAccountProtection* account = nullptr, TKeyring* keyring = nullptr) {
  const TProtectedHeader header = ParseProtectedHeader(file, "s.dat");
  TUnlockers unlockers;
  unlockers.Account = account;
  unlockers.Keyring = keyring;
  if (passphrase) unlockers.AskPassphrase = [&](int) { return std::optional<TSecretString>(passphrase); };
  const TUnlocked unlocked = UnlockStore(header, unlockers, "s.dat");
  return OpenProtected(file, unlocked.Key, "s.dat");
}

// Made by PyNaCl from the layout the README gives, with fixed salts and
// nonces: each slot opens by its own passphrase, only if its own passes
// and memory are the ones used.
TEST(ProtectedFormat, OpensAStoreMadeOutsideByEitherPassphrase) {
  const std::vector<uint8_t> file = testing::FromHex(testing::kProtectedStoreHex);
  const std::vector<TPasswdRec> expected = {Rec("alpha", "master-1"), Rec("\x93\xfa\x96\x7b\x8c\xea", "0123456789abcdef", "sub"),
                                            Rec("zeta", "k", "\x81\x40\x82\xa0")};
  const TProtectedHeader header = ParseProtectedHeader(file, "s.dat");
  ASSERT_EQ(header.Slots.size(), 2u);
  EXPECT_EQ(PassphraseCostOf(header.Slots[0]), (TPassphraseCost{1, 8}));
  EXPECT_EQ(PassphraseCostOf(header.Slots[1]), (TPassphraseCost{4, 1024}));
  for (const char* passphrase : {"correct horse", "battery staple \xc3\xa9"}) {
    SCOPED_TRACE(passphrase);
    EXPECT_EQ(Open(file, passphrase), expected);
  }
  EXPECT_FALSE(OpenPassphraseSlot(header.Slots[1], "correct horse"));
  EXPECT_THROW(Open(file, "battery staple e"), EStoreLocked);
  // The same slot under another cost gives another key.
  TSlot cheaper = header.Slots[1];
  cheaper.Body[0] = 3;
  EXPECT_FALSE(OpenPassphraseSlot(cheaper, "battery staple \xc3\xa9"));
}

// What the program writes reads back by each of its slots, and every slot
// gives the one store key.
TEST(ProtectedFormat, RoundTripByEachSlot) {
  const TSecretBytes key = NewKey();
  FakeAccount account;
  FakeKeyring keyring;
  TProtectedHeader header;
  header.Slots = {MakePassphraseSlot(key, "pass \xe3\x81\x82", kCheap), MakeAccountSlot(key, account),
                  MakeKeyringSlot(key, keyring, "test")};
  const std::vector<uint8_t> file = SealProtected(header, kRecords, key);
  EXPECT_EQ(ParseProtectedHeader(file, "s.dat").Slots, header.Slots);
  EXPECT_EQ(Open(file, "pass \xe3\x81\x82"), kRecords);
  EXPECT_EQ(Open(file, nullptr, &account), kRecords);
  EXPECT_EQ(Open(file, nullptr, nullptr, &keyring), kRecords);
  EXPECT_EQ(Open(SealProtected(header, {}, key), "pass \xe3\x81\x82"), std::vector<TPasswdRec>{});
  // Sealed again: a new nonce, so no two files of one store are alike.
  EXPECT_NE(SealProtected(header, kRecords, key), file);
  // The keyring's secret gone and no passphrase: what was tried is named.
  keyring.items.clear();
  try {
    Open(file, nullptr, nullptr, &keyring);
    ADD_FAILURE() << "opened without a slot";
  } catch (const EStoreLocked& e) {
    EXPECT_EQ(e.Tried,
              "Windows account slot 2 (not on Windows), Secret Service keyring slot 3 (its key is not in this "
              "keyring, or the keyring is locked), passphrase (none given)");
  }
}

// A small store with a slot of each kind the reader tries first: whichever
// byte changes (in one bit, or in all), nothing opens.
TEST(ProtectedFormat, EachChangedByteIsRefused) {
  const TSecretBytes key = NewKey();
  FakeAccount account;
  TProtectedHeader header;
  header.Slots = {MakeAccountSlot(key, account), MakePassphraseSlot(key, "pw", kCheap)};
  const std::vector<uint8_t> file = SealProtected(header, {Rec("a", "b", "c")}, key);
  ASSERT_EQ(Open(file, "pw", &account), std::vector<TPasswdRec>{Rec("a", "b", "c")});
  for (const uint8_t mask : {0x01, 0x80, 0xFF}) {
    for (size_t i = 0; i < file.size(); ++i) {
      std::vector<uint8_t> changed = file;
      changed[i] ^= mask;
      bool refused = false;
      try {
        Open(changed, "pw", &account);
      } catch (const EProtectedRefused&) {
        refused = true;
      } catch (const EStoreLocked&) {
        refused = true;
      }
      EXPECT_TRUE(refused) << "byte " << i << " of " << file.size() << " changed by " << int(mask);
    }
  }
}

// Every shorter length (a write that stopped, a copy cut off) is refused.
TEST(ProtectedFormat, AStoreCutShortIsRefused) {
  const TSecretBytes key = NewKey();
  TProtectedHeader header;
  header.Slots = {MakePassphraseSlot(key, "pw", kCheap)};
  const std::vector<uint8_t> file = SealProtected(header, kRecords, key);
  for (size_t n = 0; n < file.size(); ++n) {
    const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_ANY_THROW(Open(cut, "pw")) << n << " of " << file.size() << " bytes";
  }
}

// A slot's cost is the one it names, up to the ceiling; one beyond it is
// refused before Argon2id runs (4 TiB would fail to allocate, and the
// message would then be another).
TEST(ProtectedFormat, PassphraseCostWithinTheCeiling) {
  const TSecretBytes key = NewKey();
  const TSlot dearer = MakePassphraseSlot(key, "pw", {5, 2048});
  EXPECT_EQ(PassphraseCostOf(dearer), (TPassphraseCost{5, 2048}));
  EXPECT_EQ(OpenPassphraseSlot(dearer, "pw"), key);
  EXPECT_LE(kDefaultPassphraseCost.MemoryKiB, kMaxPassphraseMemoryKiB);
  EXPECT_LE(kDefaultPassphraseCost.Passes, kMaxPassphrasePasses);
  struct {
    uint32_t passes, memoryKiB;
  } const beyond[] = {{1, kMaxPassphraseMemoryKiB + 1}, {1, 0xFFFFFFFFu}, {kMaxPassphrasePasses + 1, 8},
                      {0xFFFFFFFFu, 8},                 {0, 8},          {1, kMinPassphraseMemoryKiB - 1}};
  for (const auto& c : beyond) {
    TSlot slot = dearer;
    for (int i = 0; i < 4; ++i) {
      slot.Body[i] = static_cast<uint8_t>(c.passes >> (8 * i));
      slot.Body[4 + i] = static_cast<uint8_t>(c.memoryKiB >> (8 * i));
    }
    try {
      OpenPassphraseSlot(slot, "pw");
      ADD_FAILURE() << c.passes << " passes, " << c.memoryKiB << " KiB opened";
    } catch (const EProtectedRefused& e) {
      EXPECT_NE(std::string(e.what()).find("beyond what this program allows"), std::string::npos) << e.what();
    }
  }
}

#ifdef _WIN32
// The Windows account's own protection (under Wine, Wine's): a slot it
// made opens, and not for another entropy or with a changed byte.
TEST(ProtectedFormat, TheAccountSlotOpensOnlyAsMade) {
  TAccountProtection* account = SystemAccountProtection();
  ASSERT_NE(account, nullptr);
  const TSecretBytes key = NewKey();
  const TSlot slot = MakeAccountSlot(key, *account);
  EXPECT_EQ(OpenAccountSlot(slot, *account), key);
  TSlot otherEntropy = slot;
  otherEntropy.Body[3] ^= 1;
  EXPECT_FALSE(OpenAccountSlot(otherEntropy, *account));
  TSlot changedBlob = slot;
  changedBlob.Body[changedBlob.Body.size() - 5] ^= 1;
  EXPECT_FALSE(OpenAccountSlot(changedBlob, *account));
  TProtectedHeader header;
  header.Slots = {slot};
  EXPECT_EQ(Open(SealProtected(header, kRecords, key), nullptr, account), kRecords);
}
#endif

}  // namespace
}  // namespace tavrin
