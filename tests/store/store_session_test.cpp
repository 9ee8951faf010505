// The store session beside another writer of the same file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "system/platform.h"
#include "store/store_file.h"
#include "store/store_session.h"
#include "support/store_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

using testing::Rec;

std::vector<std::string> Names(const std::vector<TPasswdRec>& records) {
  std::vector<std::string> names;
  for (const TPasswdRec& r : records) names.push_back(r.Name.Get());
  return names;
}

std::vector<TPasswdRec> OnDisk(const std::string& fileName) {
  TPasswdList list;
  list.LoadFromFile(fileName);
  return list.Records();
}

class StoreSession : public testing::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    TPasswdList first;
    first.Put(Rec("a", "1"));
    first.Put(Rec("b", "1"));
    first.SaveToFile(Path("s.dat"));
  }
  // Another program's change of the store, made the way every writer makes one.
  void OtherWriter(const std::function<void(TPasswdList&)>& change) {
    TPasswdList other;
    other.UpdateFile(Path("s.dat"), change);
  }
};

// Another writer adds x and deletes b while we add c: every change stays,
// whether we see theirs first (the file's change noticed) or only when we save.
TEST_F(StoreSession, AnotherWritersChangesMergeWithOurs) {
  for (const bool reloadFirst : {true, false}) {
    SCOPED_TRACE(reloadFirst ? "reload, then save" : "save at once");
    TPasswdList reset;
    reset.Put(Rec("a", "1"));
    reset.Put(Rec("b", "1"));
    reset.SaveToFile(Path("s.dat"));
    TStoreSession session(Path("s.dat"));
    session.Load();
    session.List.Put(Rec("c", "1"));
    session.List.Sort();
    EXPECT_TRUE(session.Unsaved());
    TStoreSession other(Path("s.dat"));
    other.Load();
    other.List.Put(Rec("x", "1"));
    other.List.Delete(other.List.IndexOfName("b"));
    other.Save();

    if (reloadFirst) {
      EXPECT_TRUE(session.Reload());
      EXPECT_EQ(Names(session.List.Records()), (std::vector<std::string>{"a", "c", "x"}));
      EXPECT_EQ(Names(session.Base()), (std::vector<std::string>{"a", "x"}));  // what is on disk
      EXPECT_TRUE(session.Unsaved());
    }
    const TSaveResult saved = session.Save();
    EXPECT_EQ(saved.BackupError, 0);
    EXPECT_EQ(saved.OthersChanges, !reloadFirst);
    EXPECT_EQ(Names(session.List.Records()), (std::vector<std::string>{"a", "c", "x"}));
    EXPECT_EQ(OnDisk(Path("s.dat")), session.List.Records());
    EXPECT_EQ(session.Base(), session.List.Records());
    EXPECT_FALSE(session.Unsaved());
  }
}

// The file's change of our own save is no change: the list stays, and so do
// changes made after it.
TEST_F(StoreSession, OurOwnSaveIsNoChangeToReload) {
  TStoreSession session(Path("s.dat"));
  session.Load();
  session.List.Put(Rec("c", "1"));
  session.List.FActive = 2;
  session.Save();
  EXPECT_FALSE(session.Reload());
  EXPECT_FALSE(session.Unsaved());
  session.List.Put(Rec("d", "1"));
  EXPECT_FALSE(session.Reload());
  EXPECT_EQ(Names(session.List.Records()), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(Names(session.Base()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(session.List.FActive, 2);
  // Another writer's change now: the active entry follows its name.
  OtherWriter([](TPasswdList& list) {
    list.Put(Rec("0", "1"));
    list.Sort();
  });
  EXPECT_TRUE(session.Reload());
  EXPECT_EQ(Names(session.List.Records()), (std::vector<std::string>{"0", "a", "b", "c", "d"}));
  EXPECT_EQ(session.List.GetName(session.List.FActive), "c");
}

// We delete b while another writer gives it new keys: their change is
// newer, and b stays with their keys.
TEST_F(StoreSession, SaveKeepsKeysAnotherWriterChangedOfAnEntryWeDeleted) {
  TStoreSession session(Path("s.dat"));
  session.Load();
  session.List.Delete(session.List.IndexOfName("b"));
  OtherWriter([](TPasswdList& list) { list.Put(Rec("b", "3", "s")); });
  const TSaveResult saved = session.Save();
  EXPECT_TRUE(saved.OthersChanges);
  const std::vector<TPasswdRec> expected = {Rec("a", "1"), Rec("b", "3", "s")};
  EXPECT_EQ(OnDisk(Path("s.dat")), expected);
  EXPECT_EQ(session.List.Records(), expected);
  EXPECT_EQ(session.Base(), expected);
}

// Nothing to save writes nothing; a failed load or save leaves the list and
// its base as they were; a missing file is an empty store.
TEST_F(StoreSession, FailuresChangeNothing) {
  TStoreSession none(Path("missing.dat"));
  none.List.Put(Rec("gone", "1"));
  none.Load();
  EXPECT_EQ(none.List.Count(), 0);
  EXPECT_TRUE(none.Base().empty());
  EXPECT_EQ(none.Save().BackupError, 0);
  EXPECT_FALSE(fs::exists(Path("missing.dat")));

  TStoreSession session(Path("s.dat"));
  session.Load();
  session.List.Put(Rec("c", "1"));
  const std::vector<TPasswdRec> list = session.List.Records(), base = session.Base();
  session.List.FStoreKey = "another-key-14";
  EXPECT_THROW(session.Load(), EStoreRefused);
  EXPECT_THROW(session.Save(), EStoreRefused);
  EXPECT_FALSE(session.Reload());  // left for the next save to report
  session.FileName = Path("no/such/folder/s.dat");
  EXPECT_THROW(session.Save(), EInOutError);
  session.FileName.clear();
  EXPECT_THROW(session.Save(), std::logic_error);
  EXPECT_EQ(session.List.Records(), list);
  EXPECT_EQ(session.Base(), base);
}

}  // namespace
}  // namespace tavrin
