// The store session beside another writer of the same file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <thread>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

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

// Another program holds the store's lock for the time the test needs it
// (a lock is the process's own on POSIX: a child holds it there).
class THeldLock {
 public:
  explicit THeldLock(const std::string& store) {
#ifdef _WIN32
    FRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    FHolder = std::thread([store, taken, this] {
      TStoreLock lock(store);
      SetEvent(taken);
      WaitForSingleObject(FRelease, 60000);
    });
    WaitForSingleObject(taken, 10000);
    CloseHandle(taken);
#else
    int taken[2], release[2];
    if (pipe(taken) != 0 || pipe(release) != 0) throw std::runtime_error("no pipe");
    FChild = fork();
    if (FChild == 0) {
      close(taken[0]);
      close(release[1]);  // else the parent's close is never seen
      TStoreLock lock(store);
      char c = 1;
      (void)!write(taken[1], &c, 1);
      (void)!read(release[0], &c, 1);  // until the parent closes it
      _exit(0);
    }
    close(taken[1]);
    close(release[0]);
    char c;
    (void)!read(taken[0], &c, 1);
    close(taken[0]);
    FRelease = release[1];
#endif
  }
  ~THeldLock() {
#ifdef _WIN32
    SetEvent(FRelease);
    FHolder.join();
    CloseHandle(FRelease);
#else
    close(FRelease);
    waitpid(FChild, nullptr, 0);
#endif
  }

 private:
#ifdef _WIN32
  HANDLE FRelease;
  std::thread FHolder;
#else
  pid_t FChild;
  int FRelease;
#endif
};

// A short try at a lock another writer holds gives up: the save is refused
// as busy and the reload finds nothing, both leaving the change for later;
// once the lock goes, the change is saved.
TEST_F(StoreSession, AShortTryAtAHeldLockLeavesTheChangeForLater) {
  TStoreSession session(Path("s.dat"));
  session.Load();
  session.List.Put(Rec("c", "1"));
  {
    const THeldLock held(Path("s.dat"));
    EXPECT_THROW(session.Save(0), EStoreBusy);
    EXPECT_FALSE(session.Reload(0));
    EXPECT_TRUE(session.Unsaved());
  }
  EXPECT_NO_THROW(session.Save());
  EXPECT_EQ(Names(OnDisk(Path("s.dat"))), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace tavrin
