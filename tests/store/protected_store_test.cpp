// A protected store as the programs keep it: opened by a slot, changed by
// several writers at once, backed up as protected, refused and kept when
// it does not open, and protected from the older format.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "system/platform.h"
#include "store/protected_store.h"
#include "store/store_file.h"
#include "store/store_session.h"
#include "support/store_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::Rec;

constexpr TPassphraseCost kCheap{1, 8};

std::vector<uint8_t> FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> Names(const std::vector<TPasswdRec>& records) {
  std::vector<std::string> names;
  for (const TPasswdRec& r : records) names.push_back(r.Name.Get());
  return names;
}

class ProtectedStore : public testing::FolderTest {
 protected:
  // An unlock that knows only a passphrase, and counts how often it asked.
  std::shared_ptr<TStoreUnlock> Unlock(const std::string& passphrase) {
    auto unlock = std::make_shared<TStoreUnlock>();
    unlock->Unlockers.Account = nullptr;
    unlock->Unlockers.Keyring = nullptr;
    unlock->Unlockers.AskPassphrase = [this, passphrase](int) {
      ++asked_;
      return std::optional<TSecretString>(passphrase);
    };
    return unlock;
  }
  // A store of the older format with a, b, protected by "pw".
  void MakeProtected() {
    TPasswdList first;
    first.Put(Rec("a", "1"));
    first.Put(Rec("b", "1"));
    first.SaveToFile(Path("s.dat"));
    TNewSlots slots;
    slots.Passphrase = TSecretString("pw");
    slots.Cost = kCheap;
    ProtectStore(Path("s.dat"), TPasswdList().FStoreKey, slots, *Unlock("pw"));
  }
  std::unique_ptr<TStoreSession> Session(const std::string& passphrase = "pw") {
    auto session = std::make_unique<TStoreSession>(Path("s.dat"));
    session->List.FUnlock = Unlock(passphrase);
    return session;
  }
  std::vector<TPasswdRec> OnDisk(const std::string& passphrase = "pw") {
    auto session = Session(passphrase);
    session->Load();
    return session->List.Records();
  }

  int asked_ = 0;
};

// Two writers of one protected store: each change stays, whether the other
// writer's is seen first (reload) or only when saving; the passphrase is
// asked once per writer, and the backup is the protected store before.
TEST_F(ProtectedStore, TwoWritersMergeAndTheBackupIsProtected) {
  for (const bool reloadFirst : {true, false}) {
    SCOPED_TRACE(reloadFirst ? "reload, then save" : "save at once");
    fs::remove(Path("s.dat"));
    fs::remove(Path("s.dat.bak"));
    MakeProtected();
    asked_ = 0;
    auto session = Session();
    session->Load();
    session->List.Put(Rec("c", "1"));
    session->List.Sort();
    auto other = Session();
    other->Load();
    other->List.Put(Rec("x", "1"));
    other->List.Delete(other->List.IndexOfName("b"));
    other->Save();
    const std::vector<uint8_t> before = FileBytes(Path("s.dat"));
    if (reloadFirst) {
      EXPECT_TRUE(session->Reload());
    }
    EXPECT_EQ(session->Save().OthersChanges, !reloadFirst);
    EXPECT_EQ(Names(session->List.Records()), (std::vector<std::string>{"a", "c", "x"}));
    EXPECT_EQ(OnDisk(), session->List.Records());
    EXPECT_EQ(asked_, 3);  // each of the two writers, and the look on disk
    const std::vector<uint8_t> backup = FileBytes(Path("s.dat.bak"));
    EXPECT_EQ(backup, before);
    EXPECT_TRUE(IsProtectedStore(backup.data(), backup.size()));
  }
}

// A changed byte, a file cut short, a wrong passphrase: the load fails, the
// list stays as it was, a save writes nothing, and every file stays byte
// for byte.
TEST_F(ProtectedStore, AStoreThatDoesNotOpenIsKept) {
  MakeProtected();
  const std::vector<uint8_t> good = FileBytes(Path("s.dat"));
  struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* passphrase;
    bool locked;
  } cases[] = {
      {"a changed byte", good, "pw", false},
      {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), "pw", false},
      {"a wrong passphrase", good, "wrong", true},
  };
  cases[0].file[good.size() - 20] ^= 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileReplacing(Path("s.dat"), c.file.data(), c.file.size());
    const std::vector<uint8_t> backup = FileBytes(Path("s.dat.bak"));
    auto session = Session(c.passphrase);
    session->List.Put(Rec("mine", "1"));
    if (c.locked)
      EXPECT_THROW(session->Load(), EStoreLocked);
    else
      EXPECT_THROW(session->Load(), EStoreRefused);
    EXPECT_EQ(Names(session->List.Records()), std::vector<std::string>{"mine"});
    EXPECT_FALSE(session->Reload());
    EXPECT_ANY_THROW(session->Save());
    EXPECT_EQ(FileBytes(Path("s.dat")), c.file);
    EXPECT_EQ(FileBytes(Path("s.dat.bak")), backup);
  }
}

// Protecting a store of the older format: the same entries in order, and
// no name or key left in any file of the folder, in the clear or under the
// built-in store key; the older format's backup and aside file are gone.
TEST_F(ProtectedStore, ProtectingLeavesNoOlderBytes) {
  TPasswdList list;
  list.Put(Rec("Needle-Name", "Needle-Master", "Needle-Sub"));
  list.Put(Rec("b", "Needle-2"));
  list.SaveToFile(Path("s.dat"));
  list.SaveToFile(Path("s.dat"));  // a backup of the older format
  list.SaveToFile(Path("s.dat.new"));
  ASSERT_TRUE(fs::exists(Path("s.dat.bak")));
  const std::vector<TPasswdRec> records = list.Records();
  TNewSlots slots;
  slots.Passphrase = TSecretString("pw");
  slots.Cost = kCheap;
  ProtectStore(Path("s.dat"), list.FStoreKey, slots, *Unlock("pw"));
  EXPECT_EQ(OnDisk(), records);
  EXPECT_FALSE(fs::exists(Path("s.dat.new")));
  for (const auto& entry : fs::directory_iterator(dir_)) {
    SCOPED_TRACE(entry.path().string());
    const std::vector<uint8_t> bytes = FileBytes(entry.path().string());
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("Needle"), std::string::npos);
    if (bytes.size() % 8 == 0 && !bytes.empty()) {
      std::vector<TPasswdRec> asLegacy;
      try {
        asLegacy = DecodeStore(bytes, list.FStoreKey, "f");
      } catch (const EStoreRefused&) {
      }
      for (const TPasswdRec& r : asLegacy) EXPECT_EQ(r.Name.Get().find("Needle"), std::string::npos);
    }
  }
  // Not twice: a protected store gets slots added instead.
  EXPECT_THROW(ProtectStore(Path("s.dat"), list.FStoreKey, slots, *Unlock("pw")), std::runtime_error);
}

// Adding and removing a slot keeps the store key (the entries are not
// sealed under another); the last slot stays; changing the passphrase
// makes a new key, which a writer holding the old one meets at its next
// save: it asks again and its change is kept.
TEST_F(ProtectedStore, SlotsComeAndGoTheKeyChangesOnlyWithThePassphrase) {
  MakeProtected();
  auto unlock = Unlock("pw");
  auto session = Session();
  session->Load();
  const TSecretBytes key = session->List.FUnlock->Key();
  TNewSlots second;
  second.Passphrase = TSecretString("second");
  second.Cost = kCheap;
  AddSlots(Path("s.dat"), second, *unlock);
  EXPECT_EQ(unlock->Key(), key);
  EXPECT_EQ(unlock->Header().Slots.size(), 2u);
  EXPECT_EQ(Names(OnDisk("second")), (std::vector<std::string>{"a", "b"}));
  RemoveSlot(Path("s.dat"), 0, *unlock);
  EXPECT_THROW(RemoveSlot(Path("s.dat"), 0, *unlock), std::runtime_error);
  EXPECT_THROW(OnDisk("pw"), EStoreLocked);
  EXPECT_EQ(unlock->Key(), key);

  const std::vector<std::string> dropped = ChangePassphrase(Path("s.dat"), TSecretString("third"), kCheap, *unlock);
  EXPECT_TRUE(dropped.empty());
  EXPECT_NE(unlock->Key(), key);
  EXPECT_THROW(OnDisk("second"), EStoreLocked);
  // The session still holds the old key: its save asks, and gets the new
  // passphrase.
  session->List.FUnlock->Unlockers.AskPassphrase = [](int) { return std::optional<TSecretString>("third"); };
  session->List.Put(Rec("c", "1"));
  session->Save();
  EXPECT_EQ(session->List.FUnlock->Key(), unlock->Key());
  EXPECT_EQ(Names(OnDisk("third")), (std::vector<std::string>{"a", "b", "c"}));
}

// A copy in the older format for a peer: the same entries under the
// built-in key.
TEST_F(ProtectedStore, ACopyInTheOlderFormat) {
  MakeProtected();
  ExportLegacy(Path("s.dat"), Path("old.dat"), TPasswdList().FStoreKey, *Unlock("pw"));
  TPasswdList old;
  old.LoadFromFile(Path("old.dat"));
  EXPECT_EQ(old.Records(), OnDisk());
}

}  // namespace
}  // namespace tavrin
