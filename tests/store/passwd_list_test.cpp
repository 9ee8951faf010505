// Password entries: put, delete, sort, the fields' limits, and the merge of
// two writers' changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "store/passwd_list.h"
#include "support/store_support.h"

namespace tavrin {
namespace {

using testing::Names;
using testing::Rec;

// A name is matched byte for byte, and a replaced entry keeps its index, so "beta" stays at 0 with
// the key "k3". The getters answer an index out of range, -1 included, with an empty string, which
// lets a failed IndexOfName be passed straight on.
TEST(PasswdList, PutReplacesByExactNameAndKeepsOrder) {
  TPasswdList list;
  EXPECT_EQ(list.IndexOfName("x"), -1);
  list.Put(Rec("beta", "k1"));
  list.Put(Rec("Alpha", "k2", "s2"));
  list.Put(Rec("beta", "k3"));  // same name: keys replaced in place
  list.Put(Rec("BETA", "k4"));  // other letter case: a new entry
  EXPECT_EQ(Names(list), (std::vector<std::string>{"beta", "Alpha", "BETA"}));
  EXPECT_EQ(list.GetMasterKey(0), "k3");
  EXPECT_EQ(list.IndexOfName("BETA"), 2);
  EXPECT_EQ(list.IndexOfName("Beta"), -1);
  EXPECT_EQ(list.GetSubKey(1), "s2");
  EXPECT_EQ(list.GetSubKey(0), "");
  EXPECT_EQ(list.GetName(-1), "");
  EXPECT_EQ(list.GetMasterKey(list.Count()), "");
}

TEST(PasswdList, DeleteOutOfRangeChangesNothingAndTheActiveEntryStaysItself) {
  TPasswdList list;
  for (const char* n : {"d", "b", "c", "a"}) list.Put(Rec(n, "k"));
  // FActive is an index, so each change to the list has to move it along with its entry. "c" goes
  // from 2 to 1 when "d" is deleted, back to 2 by the sort, to 0 by Assign and to 1 by the merge
  // that puts "a0" before it.
  list.FActive = 2;  // "c"
  list.Delete(-1);
  list.Delete(4);
  EXPECT_EQ(list.Count(), 4);
  list.Delete(0);
  EXPECT_EQ(list.GetName(list.FActive), "c");
  list.Sort();
  EXPECT_EQ(list.GetName(list.FActive), "c");
  list.Assign({Rec("c", "k2"), Rec("e", "k")});
  EXPECT_EQ(list.FActive, 0);
  list.Merge(list.Records(), {Rec("a0", "k"), Rec("c", "k2"), Rec("e", "k")});
  EXPECT_EQ(list.GetName(list.FActive), "c");
  list.Delete(list.FActive);
  EXPECT_EQ(list.FActive, -1);  // gone: none, never another entry
  list.Assign({Rec("c", "k")});
  // An entry of the same name coming back does not become active again: once FActive is -1, it
  // stays so until it is set.
  EXPECT_EQ(list.FActive, -1);
  list.FActive = 0;
  list.Clear();
  EXPECT_EQ(list.FActive, -1);
  EXPECT_EQ(list.Count(), 0);
}

TEST(PasswdList, SortIgnoresLetterCase) {
  TPasswdList list;
  list.Sort();  // empty: nothing happens
  // In plain byte order "Echo" would come before "alpha2", as capitals sort before small letters;
  // the mixed case here tells the two orders apart.
  for (const char* n : {"gamma", "beta", "Alpha", "delta", "Echo", "alpha2"}) list.Put(Rec(n, "k"));
  list.Sort();
  EXPECT_EQ(Names(list),
            (std::vector<std::string>{"Alpha", "alpha2", "beta", "delta", "Echo", "gamma"}));
}

TEST(PasswdList, OverlongFieldsAreCutAt16) {
  TPasswdRec r{};
  r.Name.Set("abcdefghijklmnopqrst");
  EXPECT_EQ(r.Name.Length, 16);
  r.MasterKey.Length = 200;  // as a damaged file may hold
  // Only 16 characters are filled while Length claims 200, so a reader that trusted Length would
  // run past the field. The list has to cut it to 16.
  std::memset(r.MasterKey.Chars, 'k', 16);
  TPasswdList list;
  list.Put(r);
  EXPECT_EQ(list.GetName(0), "abcdefghijklmnop");
  EXPECT_EQ(list.GetMasterKey(0), std::string(16, 'k'));
}

TEST(PasswdList, MergeKeepsEveryWritersChange) {
  using Recs = std::vector<TPasswdRec>;
  // The state both writers started from. Merge compares each side with it to tell an entry one
  // writer added from an entry the other deleted.
  const Recs base = {Rec("a", "1"), Rec("b", "1"), Rec("c", "1")};
  struct Case {
    const char* what;
    Recs disk, ours;
    std::vector<std::string> names;
    const char* keyOfB;
  };
  // When the store was emptied, "a", "b" and "c" stay gone because we had not changed them, and
  // only our new "d" is kept. An expected key of "" means that "b" is not in the result.
  const Case cases[] = {
      {"nothing changed", base, base, {"a", "b", "c"}, "1"},
      {"only we changed: ours in its order", base, {Rec("z", "1"), Rec("b", "2")}, {"z", "b"}, "2"},
      {"we add, they add", {Rec("a", "1"), Rec("b", "1"), Rec("c", "1"), Rec("x", "1")},
       {Rec("a", "1"), Rec("b", "1"), Rec("c", "1"), Rec("d", "1")}, {"a", "b", "c", "d", "x"}, "1"},
      {"we delete, they add", {Rec("a", "1"), Rec("b", "1"), Rec("c", "1"), Rec("x", "1")},
       {Rec("b", "1"), Rec("c", "1")}, {"b", "c", "x"}, "1"},
      {"they delete, we change another", {Rec("a", "1"), Rec("c", "1")},
       {Rec("a", "1"), Rec("b", "1"), Rec("c", "2")}, {"a", "c"}, ""},
      {"we change keys", base, {Rec("a", "1"), Rec("b", "2"), Rec("c", "1")}, {"a", "b", "c"}, "2"},
      {"we delete what they changed: their change stays",
       {Rec("a", "1"), Rec("b", "3"), Rec("c", "1")}, {Rec("a", "1"), Rec("c", "1")}, {"a", "b", "c"}, "3"},
      {"the store was emptied, we add", {}, {Rec("a", "1"), Rec("b", "1"), Rec("c", "1"), Rec("d", "1")},
       {"d"}, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TPasswdList list;
    list.Assign(k.disk);
    list.Merge(base, k.ours);
    EXPECT_EQ(Names(list), k.names);
    // Where "b" is gone, IndexOfName gives -1 and GetMasterKey answers that with "".
    EXPECT_EQ(list.GetMasterKey(list.IndexOfName("b")), k.keyOfB);
  }
}

// A control character anywhere in a name, and no byte of a Shift-JIS
// character (a second byte is never one), makes a name one to refuse.
TEST(PasswdList, NamesWithControlCharacters) {
  // The string with the NUL is given its length, 4, as it would otherwise end before the NUL. The
  // second byte 0x7e is the value just below DEL (0x7f), so it tests the edge of the range.
  const std::pair<std::string, bool> cases[] = {
      {"plain", false},          {"two\r\nlines", true}, {"tab\t", true},
      {std::string("nul\0", 4), true}, {"del\x7f", true},    {"\x96\xbc\x91\x4f", false},
      {"\x81\x7e", false},        {"", false},
  };
  for (const auto& [name, controls] : cases) EXPECT_EQ(NameHasControls(name), controls) << name;
}

}  // namespace
}  // namespace tavrin
