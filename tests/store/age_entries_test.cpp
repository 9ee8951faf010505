// The age entries: their bytes in the protected store (a store made
// outside by PyNaCl opens, and the same entries encode to its bytes), the
// store of the older format refusing them, recipients checked as given,
// identity files imported, and the keys each active kind gives.
#include "store/age_entries.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "age/x25519.h"
#include "store/protected_format.h"
#include "store/protected_store.h"
#include "store/store_file.h"
#include "support/protected_store_vectors.h"
#include "support/store_support.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

using testing::Rec;

// Made by Debian's age-keygen.
constexpr char kOwnIdentity[] =
    "AGE-SECRET-KEY-1UGFZU8GG44UAGXVDDUN4LCPEDRAPM5NXWT9KG3JJ5QEL90WHJXRS28VT53";
// The public half of kOwnIdentity: the tests expect it from PublicKeyOf and PublicKey, so the two
// constants must be changed together.
constexpr char kOwnPublic[] = "age1xm05g4rndzzdxsz2ndwe3srjusgr0yjwazehm8ycvvxemzvjwcxsk03mpn";
constexpr char kOtherPublic[] = "age17z80v0qrykzaq3ycn70tmfltyufq9vkxldg2c5n2yn2m935gfqhqx63ke3";
constexpr char kThirdPublic[] = "age1rmqwyk0yg532u83vlvjftp352en8m7rvdwup7cul94ztucvfxytqexrqq0";
constexpr char kIdentityFile[] =
    "# created: 2027-01-04T18:20:28Z\n"
    "# public key: age1xm05g4rndzzdxsz2ndwe3srjusgr0yjwazehm8ycvvxemzvjwcxsk03mpn\n"
    "AGE-SECRET-KEY-1UGFZU8GG44UAGXVDDUN4LCPEDRAPM5NXWT9KG3JJ5QEL90WHJXRS28VT53\n";

// The entries the PyNaCl store holds, as the program makes them.
std::vector<TPasswdRec> FixtureEntries() {
  // The entry's name is four bytes that are not valid UTF-8, while the recipient names below are
  // UTF-8 and one is empty. The offsets in AnEntryThatDoesNotHoldIsRefused count these very
  // lengths, so a change here moves them, and the stored vectors have to be made anew.
  TPasswdRec pair = KeyPairEntryOf("\x8e\xa9\x95\xaa", kOwnIdentity);
  AddRecipientTo(pair, CheckedRecipient("Aiko \xe6\x84\x9b\xe5\xad\x90", kOtherPublic));
  AddRecipientTo(pair, CheckedRecipient("", kThirdPublic));
  return {Rec("keys", "m"), pair, PassphraseEntry("team", "correct horse \xc3\xa9")};
}

// Goes the way a reader does: the header is parsed first, its passphrase slot gives the store key,
// and that key opens the entries. The passphrase has to be the one the fixture was sealed with.
std::vector<TPasswdRec> OpenFixture(const std::vector<uint8_t>& file) {
  const TProtectedHeader header = ParseProtectedHeader(file, "s.dat");
  TUnlockers unlockers;
  unlockers.AskPassphrase = [](int) { return std::optional<TSecretString>("correct horse"); };
  return OpenProtected(file, UnlockStore(header, unlockers, "s.dat").Key, "s.dat");
}

TEST(AgeEntries, StoreMadeOutsideOpensAndTheSameEntriesEncodeToItsBytes) {
  const std::vector<uint8_t> file = testing::FromHex(testing::kAgeEntriesStoreHex);
  const std::vector<TPasswdRec> opened = OpenFixture(file);
  ASSERT_EQ(opened.size(), 3u);
  // Whole records are compared, so the order of the entries and of their recipients counts too.
  // The checks that follow single out the fields whose failure would be hard to read from this
  // one.
  EXPECT_EQ(opened, FixtureEntries());
  EXPECT_EQ(opened[1].Kind, TEntryKind::AgeKeyPair);
  EXPECT_EQ(PublicKeyOf(opened[1]), kOwnPublic);
  EXPECT_EQ(opened[1].Recipients[0].Name, "Aiko \xe6\x84\x9b\xe5\xad\x90");
  EXPECT_EQ(opened[2].Kind, TEntryKind::AgePassphrase);
  EXPECT_EQ(opened[2].Secret, "correct horse \xc3\xa9");
  const TSecretBytes plain = EncodeEntries(FixtureEntries());
  // The plain encoding is compared, not the sealed file, because sealing draws a new nonce each
  // time and no two sealed files would match.
  EXPECT_EQ(std::vector<uint8_t>(plain.begin(), plain.end()),
            testing::FromHex(testing::kAgeEntriesPlainHex));
  // And back through the program's own seal.
  TSecretBytes key(kStoreKeySize, 7);
  // The key is handed straight to OpenProtected and not taken from the header's slots, so any key
  // of the right size will do and the fixture's header can be used again as it is.
  EXPECT_EQ(
      OpenProtected(SealProtected(ParseProtectedHeader(file, "s.dat"), opened, key), key, "s.dat"),
      opened);
}

// A faulty writer's age entry (sealed, so only one with the key made it)
// is refused whole rather than met later as a key that does not parse.
TEST(AgeEntries, AnEntryThatDoesNotHoldIsRefused) {
  const std::vector<uint8_t> good = testing::FromHex(testing::kAgeEntriesPlainHex);
  // Each call copies the good bytes and changes one of them, so a case can fail only for the byte
  // it names.
  const auto changed = [&good](size_t at, uint8_t value) {
    TSecretBytes plain(good.begin(), good.end());
    plain[at] = value;
    return plain;
  };
  // Offsets in the fixture: the key pair's body starts at 4 + 3 + 8 + 3.
  const size_t pair = 18, identity = pair + 5 + 1, recipients = identity + 74;
  // The count is two bytes, low byte first, so 2 with a high byte of 1 reads as 258, over the 256
  // allowed. The recipient's key is reached past the count (2), a length byte, the 11-byte name
  // and another length byte; 10 characters into it a 'q' becomes 'b', a letter Bech32 does not
  // have. The lower-case 'q' put in the identity fails because Bech32 takes no mixed case.
  struct Case {
    const char* what;
    TSecretBytes plain;
    const char* said;
  } cases[] = {
      {"an identity's letter", changed(identity + 20, 'q'), "not an age identity"},
      {"more recipients than a key pair holds", changed(recipients + 1, 0x01),
       "over 256 recipients"},
      {"a recipient's key", changed(recipients + 2 + 1 + 11 + 1 + 10, 'b'),
       "is not an age public key"},
      {"an entry kind", changed(pair - 3, 9), "a kind this program does not know (9)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      DecodeEntries(c.plain, "s.dat");
      ADD_FAILURE() << "decoded";
    } catch (const EProtectedRefused& e) {
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
    }
  }
  // The unchanged bytes still decode, which shows that the refusals above come from the changed
  // byte and not from the fixture.
  EXPECT_EQ(DecodeEntries(TSecretBytes(good.begin(), good.end()), "s.dat"), FixtureEntries());
}

// Binary mode keeps line ends as they are on disk, so two readings compare byte for byte. A file
// that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class AgeEntryList : public testing::FolderTest {
 protected:
  // A list of a protected store (its key held).
  static void Protect(TPasswdList& list) {
    list.FUnlock = std::make_shared<TStoreUnlock>();
    TProtectedHeader header;
    // One byte is enough for a slot's body, since these tests never unlock through it: Hold gets
    // the key directly.
    header.Slots = {{TSlotKind::Passphrase, {1}}};
    list.FUnlock->Hold(TSecretBytes(kStoreKeySize, 3), header);
  }
};

// The list here is never given an FUnlock, which is what sets it apart from the lists that Protect
// prepares.
TEST_F(AgeEntryList, AStoreOfTheOlderFormatRefusesThemAndKeepsItsFile) {
  TPasswdList list;
  list.Put(Rec("keys", "m"));
  list.SaveToFile(Path("s.dat"));
  const std::string before = ReadFile(Path("s.dat"));
  EXPECT_THROW(list.AddKeyPair("mine"), ENeedsProtection);
  EXPECT_THROW(list.ImportKeyPair("mine", kIdentityFile), ENeedsProtection);
  EXPECT_THROW(list.AddPassphrase("team", "pw"), ENeedsProtection);
  // The refused calls must leave no half-made entry behind, so the one password entry is still
  // alone.
  EXPECT_EQ(list.Count(), 1);
  // Put past the list's calls, the file still never takes one.
  list.Put(KeyPairEntryOf("mine", kOwnIdentity));
  try {
    // The entry is already in the list, so saving is the last place to stop it. The refusal has to
    // come before the file is touched, as the comparison of its bytes at the end requires.
    list.SaveToFile(Path("s.dat"));
    ADD_FAILURE() << "saved";
  } catch (const ENeedsProtection& e) {
    EXPECT_NE(std::string(e.what()).find("Protect the store first"), std::string::npos);
  }
  EXPECT_EQ(ReadFile(Path("s.dat")), before);
}

TEST_F(AgeEntryList, RecipientsAreCheckedAsGiven) {
  TPasswdList list;
  Protect(list);
  const int32_t pair = list.ImportKeyPair("mine", kIdentityFile);
  EXPECT_EQ(list.Kind(pair), TEntryKind::AgeKeyPair);
  EXPECT_EQ(list.PublicKey(pair), kOwnPublic);
  std::string flipped = kOtherPublic;
  // The last character is swapped for another letter of the Bech32 alphabet, so the key keeps its
  // length and its form and only the checksum fails. The choice between 'p' and 'q' makes sure it
  // differs whatever the constant ends in.
  flipped.back() = flipped.back() == 'q' ? 'p' : 'q';
  // The cases share one list and their order matters: the repeated key is refused because the
  // first case took it under the name Aiko. The two bad names come with kOwnPublic, which is in
  // the list by then, so their messages also show that the name is checked before the duplicate.
  struct Case {
    const char* what;
    std::string name, key;
    const char* said;  // nullptr: taken
  } cases[] = {
      {"a key", "Aiko", kOtherPublic, nullptr},
      {"in capitals, blank space around", "Team", std::string(" \t") + kOwnPublic + "\r\n",
       nullptr},
      {"the same key again", "again", kOtherPublic, "is a recipient already (Aiko)"},
      {"a bad checksum", "x", flipped, "is not an age public key (one begins age1"},
      {"cut short", "x", std::string(kOtherPublic).substr(0, 40), "is not an age public key"},
      {"an identity", "x", kOwnIdentity, "is not an age public key"},
      {"nothing", "x", "  ", "no public key was given"},
      {"a post-quantum key", "x", "age1pq1qqqq", "post-quantum keys are not supported"},
      {"a line break in the name", "a\nb", kOwnPublic, "no control character"},
      {"a name too long", std::string(65, 'n'), kOwnPublic, "at most 64 bytes"},
  };
  // The reference is not const because one case has its key turned to capitals in place, the blank
  // space around it staying as it was.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "in capitals, blank space around")
      for (char& ch : c.key) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const size_t before = list.Recipients(pair).size();
    try {
      list.AddRecipient(pair, c.name, c.key);
      // Reached only when nothing was thrown, so it fails for a case that expected a refusal; the
      // catch below does the reverse for one that should have been taken.
      EXPECT_EQ(c.said, nullptr) << "taken";
    } catch (const EEntryRefused& e) {
      ASSERT_NE(c.said, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
      EXPECT_EQ(list.Recipients(pair).size(), before);
    }
  }
  // Only the two taken cases are there. The key given in capitals is kept trimmed and in lower
  // case, and importing the pair did not add its own key as a recipient.
  ASSERT_EQ(list.Recipients(pair),
            (std::vector<TAgeRecipientEntry>{{"Aiko", kOtherPublic}, {"Team", kOwnPublic}}));
  list.RenameRecipient(pair, 1, "Me");
  EXPECT_EQ(list.Recipients(pair)[1].Name, "Me");
  EXPECT_THROW(list.RenameRecipient(pair, 0, "a\tb"), EEntryRefused);
  // What was refused, for a program that words it in its own language.
  const auto why = [](const std::function<void()>& change) {
    try {
      change();
    } catch (const EEntryRefused& e) {
      return e.Why;
    }
    return TEntryRefusal{};
  };
  EXPECT_EQ(why([&] { list.AddRecipient(pair, "x", flipped); }), TEntryRefusal::BadKey);
  EXPECT_EQ(why([&] { list.AddRecipient(pair, "x", kOtherPublic); }), TEntryRefusal::KeyThere);
  // kThirdPublic is not in the list yet, so the name is the only thing wrong.
  EXPECT_EQ(why([&] { list.AddRecipient(pair, "a\nb", kThirdPublic); }), TEntryRefusal::BadRecipientName);
  EXPECT_EQ(why([&] { list.RenameRecipient(pair, 9, "x"); }), TEntryRefusal::NoSuchRecipient);
  EXPECT_EQ(why([&] { list.AddKeyPair("mine"); }), TEntryRefusal::NameInUse);
  EXPECT_EQ(why([&] { list.AddPassphrase("p", ""); }), TEntryRefusal::BadPassphrase);
  list.RemoveRecipient(pair, 0);
  EXPECT_EQ(list.Recipients(pair), (std::vector<TAgeRecipientEntry>{{"Me", kOwnPublic}}));
  // With index 0 removed, "Me" has moved down to 0, and index 1 is now past the end.
  EXPECT_THROW(list.RemoveRecipient(pair, 1), EEntryRefused);
  // A recipients file: keys there already passed over, a bad line refused
  // before any is added.
  const std::string file = std::string("# friends\n") + kOtherPublic + "\n" + kOwnPublic + "\n";
  // The count is of keys added, not of lines: kOtherPublic was removed above and comes back
  // without a name, while kOwnPublic is still there as "Me" and is passed over.
  EXPECT_EQ(list.AddRecipientsOfFile(pair, file), 1u);
  EXPECT_EQ(list.Recipients(pair),
            (std::vector<TAgeRecipientEntry>{{"Me", kOwnPublic}, {"", kOtherPublic}}));
  // The first line is a good new key, yet the bad second line keeps it out too; the size after it
  // stays 2.
  EXPECT_THROW(list.AddRecipientsOfFile(pair, std::string(kThirdPublic) + "\nage1nope\n"), EEntryRefused);
  EXPECT_EQ(list.Recipients(pair).size(), 2u);
  list.Put(Rec("keys", "m"));
  // Only a key pair takes recipients; a password entry refuses them even when the key is good.
  EXPECT_THROW(list.AddRecipient(list.IndexOfName("keys"), "x", kOtherPublic), EEntryRefused);
}

TEST_F(AgeEntryList, NewEntriesAndTheirRefusals) {
  TPasswdList list;
  Protect(list);
  const int32_t fresh = list.AddKeyPair("fresh");
  EXPECT_EQ(list.PublicKey(fresh).substr(0, 4), "age1");
  // This also puts "fresh2" in the list, which the count of 3 at the end of the test includes.
  EXPECT_NE(list.PublicKey(fresh), list.PublicKey(list.AddKeyPair("fresh2")));
  const int32_t team = list.AddPassphrase("team", "pass \xe3\x81\x82");
  EXPECT_EQ(list.Kind(team), TEntryKind::AgePassphrase);
  EXPECT_EQ(list.PublicKey(team), "");
  // Every case works on the same list through its lambda, so an entry added by mistake would show
  // in the final count as well. The lengths tried are one past the limits: 17 bytes for a name,
  // 1025 for a passphrase.
  struct Case {
    const char* what;
    std::function<void()> add;
    const char* said;
  } cases[] = {
      {"a name in use", [&] { list.AddKeyPair("team"); }, "in the store already"},
      {"no name", [&] { list.AddPassphrase("", "pw"); }, "1 to 16 bytes"},
      {"a name too long", [&] { list.AddKeyPair(std::string(17, 'n')); }, "1 to 16 bytes"},
      {"a tab in the name", [&] { list.AddKeyPair("a\tb"); }, "no control character"},
      {"an empty passphrase", [&] { list.AddPassphrase("p", ""); }, "the passphrase is empty"},
      {"a passphrase of no UTF-8", [&] { list.AddPassphrase("p", "\xff"); }, "not valid UTF-8"},
      {"a passphrase too long", [&] { list.AddPassphrase("p", std::string(1025, 'x')); },
       "longer than 1024"},
      {"two identities",
       [&] { list.ImportKeyPair("p", std::string(kIdentityFile) + kIdentityFile); },
       "holds 2 identities"},
      {"no identity file", [&] { list.ImportKeyPair("p", "hello\n"); }, "line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.add();
      ADD_FAILURE() << "added";
    } catch (const EEntryRefused& e) {
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(list.Count(), 3);
}

// What each active kind seals with, and that every identity of the store
// opens whatever is active.
TEST_F(AgeEntryList, KeysByTheActiveEntrysKind) {
  TPasswdList list;
  Protect(list);
  list.Put(Rec("keys", "master", "sub"));
  const int32_t pair = list.ImportKeyPair("mine", kIdentityFile);
  list.AddRecipient(pair, "Aiko", kOtherPublic);
  list.AddRecipient(pair, "me again", kOwnPublic);  // sealed to once
  const int32_t other = list.AddKeyPair("other");
  const int32_t team = list.AddPassphrase("team", "pw");
  // The entries stand at 0 "keys", 1 "mine", 2 "other" and 3 "team". Sealing with "mine" goes to
  // its own key and Aiko's: "me again" repeats its own key, so three become two. The two key pairs
  // give two identities whatever is active, and an active passphrase adds itself as a third and is
  // the one recipient. The master key comes only from an active password entry; with -1 there is
  // none.
  struct Case {
    int32_t active;
    size_t recipients, identities;
    const char* master;
  } cases[] = {
      {-1, 0, 2, ""}, {0, 0, 2, "master"}, {pair, 2, 2, ""}, {other, 1, 2, ""}, {team, 1, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.active);
    list.FActive = c.active;
    const TEntryKeys keys = list.Keys();
    EXPECT_EQ(keys.Age.Recipients.size(), c.recipients);
    EXPECT_EQ(keys.Age.Identities.size(), c.identities);
    EXPECT_EQ(keys.SealsAge(), c.recipients > 0);
    EXPECT_EQ(keys.MasterKey, c.master);
  }
}

}  // namespace
}  // namespace tavrin
