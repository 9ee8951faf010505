// The one rule by the active entry's kind: a key pair seals to its
// recipients and its own key, a passphrase under scrypt at 18; age armour
// opens with every identity of the store (whole or quoted, the lines
// around it as they were); what does not open says why; and the keys work
// on a thread of their own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "age/armour.h"
#include "age/file.h"
#include "age/scrypt.h"
#include "age/x25519.h"
#include "store/age_entries.h"
#include "store/passwd_list.h"
#include "store/protected_store.h"
#include "text/transform.h"

namespace tavrin {
namespace {

// A list of a protected store: a legacy entry, two key pairs (the first
// sealing to a friend too) and a passphrase.
class EntryTransform : public ::testing::Test {
 protected:
  void SetUp() override {
    list.FUnlock = std::make_shared<TStoreUnlock>();
    TProtectedHeader header;
    header.Slots = {{TSlotKind::Passphrase, {1}}};
    list.FUnlock->Hold(TSecretBytes(kStoreKeySize, 3), header);
    TPasswdRec keys{};
    keys.Name.Set("keys");
    keys.MasterKey.Set("master");
    list.Put(keys);
    mine = list.AddKeyPair("mine");
    list.AddRecipient(mine, "friend", friendId.Recipient().Encode());
    other = list.AddKeyPair("other");
    team = list.AddPassphrase("team", "correct horse \xc3\xa9");
  }

  TTransformResult Becomes(int32_t active, std::string_view text, bool watching = false) {
    list.FActive = active;
    TUtf8Copy copy(text);
    TTransformOptions options;
    options.Watching = watching;
    return Transform(list.Keys(), copy, options);
  }

  std::string Opened(const std::string& armour, const TAgeIdentity& id) {
    const TSecretBytes plain = AgeOpen(TAgeArmour(armour), {&id});
    return std::string(plain.begin(), plain.end());
  }

  TPasswdList list;
  const TAgeX25519Identity friendId = TAgeX25519Identity::Generate();
  int32_t mine = -1, other = -1, team = -1;
};

std::string Quoted(const std::string& armour) {
  std::string quoted;
  for (size_t at = 0; at < armour.size();) {
    const size_t lf = armour.find('\n', at);
    quoted += "> " + armour.substr(at, lf - at) + "\n";
    at = lf + 1;
  }
  return quoted;
}

TEST_F(EntryTransform, AKeyPairSealsToItsRecipientsAndItself) {
  const std::string text = "日本語 😀 text";
  const TTransformResult sealed = Becomes(mine, text);
  ASSERT_FALSE(sealed.Refused()) << sealed.Reason;
  ASSERT_TRUE(LooksLikeAgeArmour(sealed.Text));
  EXPECT_EQ(Opened(sealed.Text.Plain(), friendId), text);
  const TAgeX25519Identity own = *TAgeX25519Identity::Parse(list.Items(mine).Secret.View());
  EXPECT_EQ(Opened(sealed.Text.Plain(), own), text);
  // Every identity of the store opens, whichever entry is active, whole or
  // quoted in a reply.
  for (const int32_t active : {-1, 0, mine, other, team}) {
    SCOPED_TRACE(active);
    const TTransformResult whole = Becomes(active, sealed.Text, true);
    EXPECT_TRUE(whole.Opened) << whole.Reason;
    EXPECT_EQ(whole.Text, text);
  }
  const std::string reply =
      "Aiko wrote:\n" + Quoted(sealed.Text.Plain()) + "> -- \n> Aiko\nSee you";
  const TTransformResult inPlace = Becomes(0, reply, true);
  EXPECT_TRUE(inPlace.Opened) << inPlace.Reason;
  EXPECT_EQ(inPlace.Text, "Aiko wrote:\n" + text + "\n> -- \n> Aiko\nSee you");
  // Armour to the other key pair alone opens too.
  list.FActive = other;
  TUtf8Copy copy(text);
  const TTransformResult toOther = Transform(list.Keys(), copy);
  EXPECT_EQ(Becomes(mine, toOther.Text, true).Text, text);
}

TEST_F(EntryTransform, APassphraseSealsUnderScryptAt18AndOpens) {
  const TTransformResult sealed = Becomes(team, "a secret");
  ASSERT_FALSE(sealed.Refused()) << sealed.Reason;
  const std::string armour = sealed.Text.Plain();
  std::vector<uint8_t> scratch;
  const uint8_t* bytes = TAgeArmour(armour).Read(0, 64, scratch);
  const std::string head(bytes, bytes + 64);
  EXPECT_NE(head.find("\n-> scrypt "), std::string::npos) << head;
  EXPECT_NE(head.find(" 18\n"), std::string::npos) << head;
  const TAgeScryptIdentity byAge(TSecretString("correct horse \xc3\xa9"));
  EXPECT_EQ(Opened(sealed.Text.Plain(), byAge), "a secret");
  const TTransformResult opened = Becomes(team, sealed.Text, true);
  EXPECT_TRUE(opened.Opened) << opened.Reason;
  EXPECT_EQ(opened.Text, "a secret");
  // With a key pair active, the passphrase is not tried: refused, saying so.
  const TTransformResult refused = Becomes(mine, sealed.Text, true);
  EXPECT_EQ(refused.Refusal, TRefusal::Unopened);
  EXPECT_EQ(refused.Unopened, TUnopened::Passphrase);
}

TEST_F(EntryTransform, WhatDoesNotOpenStaysAndSaysWhy) {
  const TAgeX25519Recipient friendKey = friendId.Recipient();
  TAgeWriter::TOptions armoured;
  armoured.Armour = true;
  const std::string toFriend =
      AgeSeal(reinterpret_cast<const uint8_t*>("x"), 1, {&friendKey}, armoured);
  // A work factor of 21 written where 10 was: refused before scrypt runs.
  const TAgeScryptRecipient cheap(TSecretString("correct horse \xc3\xa9"), 10);
  std::string high = AgeSeal(reinterpret_cast<const uint8_t*>("x"), 1, {&cheap});
  high.replace(high.find(" 10\n"), 4, " 21\n");
  // Why, with the legacy entry, the key pair and the passphrase active.
  using U = TUnopened;
  struct Case {
    const char* what;
    std::string copy;
    TUnopened why[3];
  } cases[] = {
      {"armour to another's key", toFriend, {U::OtherKeys, U::OtherKeys, U::OtherKeys}},
      {"a work factor above the ceiling", high, {U::Passphrase, U::Passphrase, U::AboveCeiling}},
      {"armour cut short",
       toFriend.substr(0, toFriend.size() - 40),
       {U::Broken, U::Broken, U::Broken}},
  };
  for (const Case& c : cases)
    for (const int k : {0, 1, 2}) {
      const int32_t active = k == 0 ? 0 : k == 1 ? mine : team;
      SCOPED_TRACE(std::string(c.what) + ", active " + std::to_string(active));
      const TTransformResult done = Becomes(active, c.copy, true);
      EXPECT_EQ(done.Refusal, TRefusal::Unopened) << done.Reason;
      EXPECT_EQ(done.Unopened, c.why[k]) << done.Reason;
      EXPECT_TRUE(done.Text.empty());
    }
}

TEST_F(EntryTransform, ALegacyEntrySealsAsBeforeAndAWatchLeavesAPublicKey) {
  const TTransformResult sealed = Becomes(0, "old way");
  ASSERT_FALSE(sealed.Refused()) << sealed.Reason;
  EXPECT_FALSE(LooksLikeAgeArmour(sealed.Text));
  TTextCipher cipher("master");
  EXPECT_TRUE(cipher.IsEncrypted(sealed.Text));
  EXPECT_EQ(Becomes(0, sealed.Text, true).Text, "old way");
  const std::string key = list.PublicKey(mine);
  for (const std::string& copy : {key, "  " + key + "\r\n"})
    for (const int32_t active : {0, mine, team}) {
      SCOPED_TRACE(active);
      EXPECT_EQ(Becomes(active, copy, true).Refusal, TRefusal::PublicKey);
    }
  // A deliberate act seals a key as any text.
  EXPECT_FALSE(Becomes(mine, key).Refused());
}

// The program hands a copy of the keys to a worker thread, and the list
// may change meanwhile.
TEST_F(EntryTransform, KeysWorkOnAThreadOfTheirOwn) {
  list.FActive = mine;
  const TEntryKeys keys = list.Keys();
  TTransformResult sealed;
  std::thread worker([&sealed, keys] {
    TUtf8Copy copy("from a worker");
    sealed = Transform(keys, copy);
  });
  list.Delete(mine);
  worker.join();
  ASSERT_FALSE(sealed.Refused()) << sealed.Reason;
  EXPECT_EQ(Opened(sealed.Text.Plain(), friendId), "from a worker");
}

}  // namespace
}  // namespace tavrin
