// The one rule given age keys: a text becomes age armour to the
// recipients, age armour (whole or quoted among lines) becomes its text,
// and the legacy armour still opens under the cipher's keys.
#include <gtest/gtest.h>

#include <string>

#include "age/armour.h"
#include "age/file.h"
#include "age/x25519.h"
#include "text/transform.h"

namespace tavrin {
namespace {

TAgeKeys KeysOf(const TAgeX25519Identity& id) {
  TAgeKeys keys;
  keys.Recipients.push_back(std::make_unique<TAgeX25519Recipient>(id.Recipient()));
  keys.Identities.push_back(std::make_unique<TAgeX25519Identity>(id));
  return keys;
}

TTransformResult Becomes(TTextCipher& cipher, std::string_view text, const TAgeKeys& keys) {
  TUtf8Copy copy(text);
  TTransformOptions options;
  options.Age = &keys;
  return Transform(cipher, copy, options);
}

TEST(WhatACopyBecomesUnderAgeKeys, EachKindOfCopy) {
  TTextCipher cipher("master", "sub");
  const TAgeX25519Identity mine = TAgeX25519Identity::Generate(), other = TAgeX25519Identity::Generate();
  const TAgeKeys keys = KeysOf(mine), others = KeysOf(other);

  // A text is sealed as age armour, which the identity opens to the same.
  const std::string text = "日本語 text 😀";
  const TTransformResult sealed = Becomes(cipher, text, keys);
  ASSERT_FALSE(sealed.Refused()) << sealed.Reason;
  EXPECT_FALSE(sealed.Opened);
  ASSERT_TRUE(LooksLikeAgeArmour(sealed.Text));
  const TSecretBytes plain = AgeOpen(TAgeArmour(sealed.Text.Plain()), {&mine});
  EXPECT_EQ(std::string(plain.begin(), plain.end()), text);

  // The armour, whole or quoted in a mail, becomes its text again.
  const TTransformResult opened = Becomes(cipher, sealed.Text, keys);
  EXPECT_TRUE(opened.Opened);
  EXPECT_EQ(opened.Text, text);
  std::string quoted = "You wrote:\n";
  for (size_t at = 0; at < sealed.Text.size();) {
    const size_t lf = sealed.Text.find('\n', at);
    quoted += "> " + sealed.Text.substr(at, lf - at) + "\n";
    at = lf + 1;
  }
  quoted += "Thanks";
  const TTransformResult inPlace = Becomes(cipher, quoted, keys);
  EXPECT_TRUE(inPlace.Opened) << inPlace.Reason;
  EXPECT_EQ(inPlace.Text, "You wrote:\n" + text + "\nThanks");

  // Under other keys, or cut short: refused, the copy left as it is.
  EXPECT_EQ(Becomes(cipher, sealed.Text, others).Refusal, TRefusal::Unopened);
  EXPECT_EQ(Becomes(cipher, sealed.Text.substr(0, sealed.Text.size() / 2), keys).Refusal, TRefusal::Unopened);

  // The legacy armour opens under the cipher's keys as before.
  const std::string legacy = cipher.Encrypt(std::string("old text"), TPayloadForm::Utf8);
  const TTransformResult old = Becomes(cipher, legacy, keys);
  EXPECT_TRUE(old.Opened);
  EXPECT_EQ(old.Text, "old text");
}

}  // namespace
}  // namespace tavrin
