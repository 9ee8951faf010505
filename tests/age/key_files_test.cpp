// Identity and recipients files as age's own tools write and read them.
#include <gtest/gtest.h>

#include <string>

#include "age/key_files.h"

namespace tavrin {
namespace {

// Two files of Debian's age-keygen 1.1.1, one after the other.
constexpr const char* kKeygenFiles =
    "# created: 2027-01-04T15:02:22Z\n"
    "# public key: age1u3p46da77mgwx898ryukdjhzk23lz6hk2rr0feuusu5lwumlvuqswsevcd\n"
    "AGE-SECRET-KEY-1K2CW0HKTX946AU0E2ULV4222NA2JAXYE2QTY7Y98MNDFEW874JVSD2H0YY\n"
    "# created: 2027-01-04T15:02:22Z\n"
    "# public key: age17s8j54zcx20ct3e8fhaps2qa27eacw80hvrmpxct0nuupyds5q7slr06sl\n"
    "AGE-SECRET-KEY-15X2LGM3VHQXQ38SMZ3PED93U7C9UV8ZVGZJS27N80Q7PTJ8QNP2QG37MES\n";

TEST(AgeKeyFiles, IdentitiesOfAgeKeygenFilesGiveTheirPublicKeys) {
  const auto ids = ParseAgeIdentities(kKeygenFiles);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0].Recipient().Encode(), "age1u3p46da77mgwx898ryukdjhzk23lz6hk2rr0feuusu5lwumlvuqswsevcd");
  EXPECT_EQ(ids[1].Recipient().Encode(), "age17s8j54zcx20ct3e8fhaps2qa27eacw80hvrmpxct0nuupyds5q7slr06sl");
  // What keygen writes reads back, line for line as age-keygen's.
  const TSecretString file = AgeIdentityFile(ids[0], "2027-01-04T15:02:22Z");
  EXPECT_EQ(file.View(), std::string_view(kKeygenFiles).substr(0, file.size()));
  // CR LF line ends and blank lines, as a Windows editor leaves them.
  std::string crlf;
  for (char c : std::string(kKeygenFiles)) crlf += c == '\n' ? std::string("\r\n\r\n") : std::string(1, c);
  EXPECT_EQ(ParseAgeIdentities(crlf).size(), 2u);
}

TEST(AgeKeyFiles, BadLinesAreNamedWithoutTheirSecret) {
  struct {
    const char* Text;
    const char* Says;
  } const cases[] = {
      {"# only a comment\n", "holds no identity"},
      {"# c\n\nAGE-SECRET-KEY-1K2CW0HKTX946AU0E2ULV4222NA2JAXYE2QTY7Y98MNDFEW874JVSD2H0YZ\n", "line 3"},
      {"AGE-SECRET-KEY-PQ-1XX76JRALNLXDMEW0CRK45QMCCH4X06SE84UN3VPM33W6HWDX0H3SK3ZQFR\n", "post-quantum"},
      {"AGE-PLUGIN-YUBIKEY-1QQQQQQ\n", "plugin"},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\n", "SSH"},
      {"age-encryption.org/v1\n-> scrypt abc 18\n", "sealed with age"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    try {
      ParseAgeIdentities(c.Text);
      ADD_FAILURE() << "accepted";
    } catch (const TAgeKeyFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("K2CW0HKTX946"), std::string::npos) << e.what();
    }
  }
}

TEST(AgeKeyFiles, RecipientsFileOneALineWithComments) {
  const auto rs = ParseAgeRecipients(
      "# the team\n"
      "age1u3p46da77mgwx898ryukdjhzk23lz6hk2rr0feuusu5lwumlvuqswsevcd\n"
      "\n"
      "  age17s8j54zcx20ct3e8fhaps2qa27eacw80hvrmpxct0nuupyds5q7slr06sl  \r\n");
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(rs[1].Encode(), "age17s8j54zcx20ct3e8fhaps2qa27eacw80hvrmpxct0nuupyds5q7slr06sl");
  EXPECT_THROW(ParseAgeRecipients("age1u3p46da77mgwx898ryukdjhzk23lz6hk2rr0feuusu5lwumlvuqswsevce\n"), TAgeKeyFileError);
  EXPECT_THROW(ParseAgeRecipients("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI\n"), TAgeKeyFileError);
  EXPECT_THROW(ParseAgeRecipients(std::string(1024 * 1024 + 1, '#')), TAgeKeyFileError);
}

}  // namespace
}  // namespace tavrin
