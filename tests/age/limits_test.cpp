// Hostile age files: each named limit at its value and one past it, and
// the cases a reader must refuse at once, giving nothing.
#include <gtest/gtest.h>

#include <sodium.h>

#include <string>

#include "age/armour.h"
#include "age/failure.h"
#include "age/file.h"
#include "age/limits.h"
#include "age/scrypt.h"
#include "age/x25519.h"
#include "tests/age/age_support.h"

namespace tavrin {
namespace {

using testing::Grease;
using testing::SealedFile;

struct TKeys {
  TAgeX25519Identity Id = TAgeX25519Identity::Generate();
  TAgeFileKey FileKey;
  TKeys() { randombytes_buf(FileKey.data(), FileKey.Size()); }
  TAgeStanza Stanza() const { return Id.Recipient().Wrap(FileKey); }
};

// What opening gives: "opens" and the text, or the failure's kind and message.
std::string Open(const std::string& file, const TAgeIdentity& id, std::string* message = nullptr) {
  try {
    TAgeBytes source(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    const TSecretBytes plain = AgeOpen(source, {&id});
    return "opens:" + std::string(plain.begin(), plain.end());
  } catch (const TAgeError& e) {
    if (message) *message = e.what();
    return "failure " + std::to_string(static_cast<int>(e.Kind()));
  }
}
const std::string kHeaderFailure = "failure " + std::to_string(static_cast<int>(TAgeFailure::Header));
const std::string kPayloadFailure = "failure " + std::to_string(static_cast<int>(TAgeFailure::Payload));
const std::string kArmourFailure = "failure " + std::to_string(static_cast<int>(TAgeFailure::Armour));

// A header of exactly `size` bytes: ours, then a stanza nobody knows that
// fills the rest.
std::vector<TAgeStanza> HeaderOfSize(const TKeys& k, size_t size) {
  // Body letters take 4/3 of its bytes, and a line feed each 64 of them;
  // the argument's length makes up the rest.
  std::vector<TAgeStanza> stanzas = {k.Stanza(), Grease(1, (size - 1000) * 3 / 4 * 64 / 65)};
  const ptrdiff_t missing = ptrdiff_t(size) - ptrdiff_t(WriteAgeHeader(stanzas, k.FileKey).size());
  EXPECT_GT(missing, 0);
  stanzas[1].Args[1].append(size_t(missing), 'x');
  EXPECT_EQ(WriteAgeHeader(stanzas, k.FileKey).size(), size);
  return stanzas;
}

TEST(AgeLimits, HeaderBytes) {
  TKeys k;
  EXPECT_EQ(Open(SealedFile(HeaderOfSize(k, kAgeMaxHeaderBytes), k.FileKey, "in"), k.Id), "opens:in");
  std::string message;
  EXPECT_EQ(Open(SealedFile(HeaderOfSize(k, kAgeMaxHeaderBytes + 1), k.FileKey, "in"), k.Id, &message), kHeaderFailure);
  EXPECT_NE(message.find(std::to_string(kAgeMaxHeaderBytes)), std::string::npos) << message;
}

TEST(AgeLimits, StanzaCount) {
  TKeys k;
  for (const size_t count : {kAgeMaxStanzas, kAgeMaxStanzas + 1, size_t(10000)}) {
    SCOPED_TRACE(count);
    std::vector<TAgeStanza> stanzas(count - 1, Grease(1, 0));
    stanzas.push_back(k.Stanza());
    std::string message;
    const std::string got = Open(SealedFile(stanzas, k.FileKey, "in"), k.Id, &message);
    if (count <= kAgeMaxStanzas) {
      EXPECT_EQ(got, "opens:in");
    } else {
      EXPECT_EQ(got, kHeaderFailure);
      EXPECT_NE(message.find("limit of " + std::to_string(kAgeMaxStanzas) + " stanzas"), std::string::npos) << message;
    }
  }
  // Nor is a file sealed to more recipients than a header holds.
  const TAgeX25519Recipient r = k.Id.Recipient();
  std::vector<const TAgeRecipient*> many(kAgeMaxStanzas + 1, &r);
  EXPECT_THROW(AgeSeal(nullptr, 0, many), std::invalid_argument);
}

TEST(AgeLimits, LineLength) {
  TKeys k;
  // "-> grease " and the argument: the whole line, its line feed aside.
  const size_t overhead = 3 + 6 + 1;
  EXPECT_EQ(Open(SealedFile({Grease(kAgeMaxLineBytes - overhead, 0), k.Stanza()}, k.FileKey, "in"), k.Id), "opens:in");
  std::string message;
  EXPECT_EQ(Open(SealedFile({Grease(kAgeMaxLineBytes - overhead + 1, 0), k.Stanza()}, k.FileKey, "in"), k.Id, &message),
            kHeaderFailure);
  EXPECT_NE(message.find("limit of " + std::to_string(kAgeMaxLineBytes)), std::string::npos) << message;
}

// Above the ceiling: refused before scrypt takes its memory, the message
// naming both figures. At the ceiling: opens (the memory is there).
TEST(AgeLimits, WorkFactorCeiling) {
  TAgeFileKey fileKey;
  randombytes_buf(fileKey.data(), fileKey.Size());
  const TAgeScryptIdentity id(TSecretString("pass word"));
  for (const int factor : {30, kAgeMaxWorkFactor + 1}) {
    SCOPED_TRACE(factor);
    TAgeStanza s = TAgeScryptRecipient(TSecretString("pass word"), 1).Wrap(fileKey);
    s.Args[2] = std::to_string(factor);
    std::string message;
    EXPECT_EQ(Open(SealedFile({s}, fileKey, "in"), id, &message), kHeaderFailure);
    EXPECT_NE(message.find("work factor " + std::to_string(factor) + ", above this program's ceiling of " +
                           std::to_string(kAgeMaxWorkFactor)),
              std::string::npos)
        << message;
  }
  const TAgeStanza s = TAgeScryptRecipient(TSecretString("pass word"), kAgeMaxWorkFactor).Wrap(fileKey);
  EXPECT_EQ(Open(SealedFile({s}, fileKey, "in"), id), "opens:in");
}

TEST(AgeLimits, ArmourLineOf65Letters) {
  TKeys k;
  const TAgeX25519Recipient r = k.Id.Recipient();
  const std::string plain(500, 'a');
  const std::string armour = AgeSeal(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), {&r}, testing::ArmourOptions());
  ASSERT_NO_THROW(AgeOpen(TAgeArmour(armour), {&k.Id}));
  // The first body line takes the second's first letter: 65, then 63.
  std::string longer = armour;
  const size_t lf = longer.find('\n', kAgeArmourBegin.size() + 1);
  ASSERT_EQ(lf, kAgeArmourBegin.size() + 1 + 64);
  std::swap(longer[lf], longer[lf + 1]);
  // Found as the line is read: opening it fails as armour, before anything.
  try {
    AgeOpen(TAgeArmour(longer), {&k.Id});
    ADD_FAILURE() << "opened";
  } catch (const TAgeError& e) {
    EXPECT_EQ(e.Kind(), TAgeFailure::Armour);
    EXPECT_NE(std::string(e.what()).find("line 2 is not 64 letters"), std::string::npos) << e.what();
  }
}

// Cut anywhere: inside the header or its nonce a header failure, inside a
// chunk or at a chunk's end a payload failure; never any text.
TEST(AgeLimits, CutFiles) {
  TKeys k;
  const std::string plain(2 * kAgeChunk + 1000, 'p');
  const std::string file = SealedFile({k.Stanza()}, k.FileKey, plain);
  const size_t header = WriteAgeHeader({k.Stanza()}, k.FileKey).size();
  struct {
    size_t Keep;
    const std::string& Gives;
  } const cases[] = {
      {header - 10, kHeaderFailure},
      {header + 8, kHeaderFailure},
      {header + 16, kPayloadFailure},
      {header + 16 + kAgeSealedChunk, kPayloadFailure},
      {header + 16 + kAgeSealedChunk + 100, kPayloadFailure},
      {file.size() - 1, kPayloadFailure},  // inside the last chunk
      {file.size() - 500, kPayloadFailure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Keep);
    EXPECT_EQ(Open(file.substr(0, c.Keep), k.Id), c.Gives);
  }
  EXPECT_EQ(Open(file, k.Id), "opens:" + plain);
  // A changed byte in the first chunk: the later chunks are good, and still
  // nothing comes out.
  std::string changed = file;
  changed[header + 16 + 5] ^= 1;
  std::string message;
  EXPECT_EQ(Open(changed, k.Id, &message), kPayloadFailure);
  EXPECT_NE(message.find("chunk 1 of 3"), std::string::npos) << message;
}

}  // namespace
}  // namespace tavrin
