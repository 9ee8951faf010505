// Sealing and opening whole files: chunk and batch edges, pieces of any
// size, armour's shape, several recipients, passphrases, the header MAC.
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>
#include <string>

#include "age/armour.h"
#include "age/failure.h"
#include "age/file.h"
#include "age/scrypt.h"
#include "age/x25519.h"
#include "tests/age/age_support.h"

namespace tavrin {
namespace {

using testing::ArmourOptions;
using testing::OnThreads;

// Seals known text with fresh keys or passphrases, by AgeSeal or a TAgeWriter, and opens the
// result with AgeOpen through a binary or an armoured source. Text makes letters whose pattern
// shifts along the way, so chunks swapped or repeated would show, and FailureOf turns a refusal
// into its kind for comparison. Small batches keep the batch edges a few chunks apart. Expected
// sizes are worked out from the layout, not taken from the writer. A writer fed by Write needs
// Finish at the end, while SealFrom does the whole file in one call.
std::string Text(size_t n) {
  std::string s(n, '\0');
  // The step of 7 alone would repeat every 26 letters; i / 977 moves the pattern on by one each
  // 977 bytes. Position 0 gives 'a', 1 gives 'h', and 977 gives 'c' where the bare pattern has
  // 'b'.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 977) % 26);
  return s;
}

// Catches TAgeError alone: another exception goes on to the test and fails it.
TAgeFailure FailureOf(const TAgeSource& source, const std::vector<const TAgeIdentity*>& ids) {
  try {
    AgeOpen(source, ids);
  } catch (const TAgeError& e) {
    return e.Kind();
  }
  // The test has failed by now; the kind returned below only gives the function a value.
  ADD_FAILURE() << "opened";
  return TAgeFailure::Armour;
}

// Every size around a chunk's and a batch's edge, written in pieces that
// straddle them, binary and armour, on threads or not: opens to the same
// text, and the binary file is exactly header, nonce, chunks and tags.
TEST(AgeFile, RoundTripsAtEveryEdge) {
  const TAgeX25519Identity id = TAgeX25519Identity::Generate();
  const TAgeX25519Recipient r = id.Recipient();
  const size_t batch = 4;
  for (const size_t n : {size_t(0), size_t(1), kAgeChunk - 1, kAgeChunk, kAgeChunk + 1, batch * kAgeChunk,
                         batch * kAgeChunk + 1, 3 * batch * kAgeChunk + 7}) {
    for (const bool armour : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (armour ? " armour" : " binary"));
      const std::string plain = Text(n);
      std::string file;
      TAgeWriter::TOptions options;
      options.Armour = armour;
      // Odd sizes run on threads and even ones without, so both ways meet the edges: a full chunk
      // goes without, one byte less or more goes with them.
      if (n % 2) options.Run = OnThreads;
      options.BatchChunks = batch;
      TAgeWriter writer({&r}, [&](const char* d, size_t size) { file.append(d, size); }, options);
      for (size_t at = 0; at < n;) {
        // Pieces grow as they go: 1000 bytes at 0, 2000 at 1000, 4000 at 3000, up to 64000 at
        // 63000, which crosses the first chunk's edge at 65536. For n = 0 nothing is written and
        // Finish alone makes the file.
        const size_t piece = std::min<size_t>(n - at, 1000 + at % 70000);
        writer.Write(reinterpret_cast<const uint8_t*>(plain.data()) + at, piece);
        at += piece;
      }
      writer.Finish();
      std::unique_ptr<TAgeSource> source;
      if (armour) {
        source = std::make_unique<TAgeArmour>(file);
      } else {
        source = std::make_unique<TAgeBytes>(reinterpret_cast<const uint8_t*>(file.data()), file.size());
        // Rounded up, so kAgeChunk + 1 bytes make two chunks. Empty text still has one chunk,
        // which is nothing but its tag.
        const size_t chunks = n == 0 ? 1 : (n + kAgeChunk - 1) / kAgeChunk;
        // The header ends with the MAC line: 5 characters for the line feed and "--- ", 43 letters
        // for 32 bytes in unpadded base64, and a line feed.
        const size_t header = file.find("\n--- ") + 5 + 43 + 1;
        EXPECT_EQ(file.size(), header + kAgeNonce + n + chunks * kAgeTag);
      }
      const TSecretBytes back = AgeOpen(*source, {&id}, OnThreads);
      // Compared inside EXPECT_TRUE so that a mismatch doesn't print the whole text, which can run
      // to hundreds of kilobytes.
      EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(back.data()), back.size()) == plain);
    }
  }
}

// Batch after batch the reader says how much of the text it is done with,
// never what it reads again: each mark lies before the next batch's text.
TEST(AgeFile, OpeningTellsWhatItIsDoneWith) {
  const TAgeX25519Identity id = TAgeX25519Identity::Generate();
  const TAgeX25519Recipient r = id.Recipient();
  // Eleven chunks, the last of 5 bytes, which batches of 4 split into 4, 4 and 3.
  const std::string plain = Text(10 * kAgeChunk + 5);
  const std::string armour = AgeSeal(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), {&r}, ArmourOptions());
  const TAgeArmour source(armour);
  std::vector<size_t> marks;
  TAgeOpenOptions options;
  options.BatchChunks = 4;
  options.Passed = [&](size_t to) { marks.push_back(to); };
  EXPECT_EQ(AgeOpen(source, {&id}, options).size(), plain.size());
  // Chunks 4 and 8 start the second and third batches.
  const size_t base = source.Size() - plain.size() - 11 * kAgeTag;
  // Two marks for three batches: none is told after the last. An offset is turned into a place in
  // the text by whole lines, then whole groups of the rest: byte 100 would be two lines of 65
  // characters and one group of 4 letters, 134 past the BEGIN line.
  ASSERT_EQ(marks, (std::vector<size_t>{source.TextOffset(base + 4 * kAgeSealedChunk),
                                        source.TextOffset(base + 8 * kAgeSealedChunk)}));
  // 48 bytes a line of 64 letters and a line feed.
  EXPECT_EQ(marks[0], kAgeArmourBegin.size() + 1 + (base + 4 * kAgeSealedChunk) / 48 * 65 +
                          (base + 4 * kAgeSealedChunk) % 48 / 3 * 4);
}

TEST(AgeFile, ArmourShape) {
  const TAgeX25519Identity id = TAgeX25519Identity::Generate();
  const TAgeX25519Recipient r = id.Recipient();
  for (const bool crlf : {false, true}) {
    const std::string eol = crlf ? "\r\n" : "\n";
    const std::string plain = Text(1000);
    const std::string a = AgeSeal(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), {&r},
                                  ArmourOptions(crlf));
    ASSERT_EQ(a.substr(0, kAgeArmourBegin.size() + eol.size()), std::string(kAgeArmourBegin) + eol);
    ASSERT_EQ(a.substr(a.size() - kAgeArmourEnd.size() - eol.size()), std::string(kAgeArmourEnd) + eol);
    size_t at = kAgeArmourBegin.size() + eol.size();
    std::vector<size_t> lengths;
    while (a.compare(at, kAgeArmourEnd.size(), kAgeArmourEnd) != 0) {
      // With plain line feeds, a stray CR would count as part of the line and fail the letter
      // check below.
      const size_t end = a.find(eol, at);
      lengths.push_back(end - at);
      for (size_t i = at; i < end; ++i) ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(a[i])) || a[i] == '+' || a[i] == '/' || a[i] == '=');
      at = end + eol.size();
    }
    // Makes sure the loop below has a full line to check; it leaves out the last, which may be
    // shorter.
    ASSERT_GE(lengths.size(), 2u);
    for (size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_EQ(lengths[i], 64u);
    // Bytes that fill their lines exactly must not leave an empty line before END.
    EXPECT_GE(lengths.back(), 1u);
    EXPECT_LE(lengths.back(), 64u);
    EXPECT_EQ(lengths.back() % 4, 0u);
    EXPECT_NO_THROW(AgeOpen(TAgeArmour(a), {&id}));
  }
}

// Sealed from a reader (each chunk read where it is sealed) or written in
// pieces, on threads: the armour's letters, lines joined, are base64 that
// libsodium reads, and its bytes open as the binary file; the binary file
// is exactly header, nonce, chunks and tags.
TEST(AgeFile, SealedFromAReaderOrInPiecesAtEveryEdge) {
  const TAgeX25519Identity id = TAgeX25519Identity::Generate();
  const TAgeX25519Recipient r = id.Recipient();
  const size_t batch = 3;
  for (const size_t n : {size_t(0), size_t(1), kAgeChunk, kAgeChunk + 1, batch * kAgeChunk, batch * kAgeChunk + 1,
                         2 * batch * kAgeChunk + 48 * 100 + 5}) {
    for (const bool fromReader : {false, true})
      for (const bool armour : {false, true}) {
        SCOPED_TRACE(std::to_string(n) + (fromReader ? " reader" : " pieces") + (armour ? " armour" : " binary"));
        const std::string plain = Text(n);
        std::string file;
        TAgeWriter::TOptions options;
        options.Armour = armour;
        options.Run = OnThreads;
        options.BatchChunks = batch;
        TAgeWriter writer({&r}, [&](const char* d, size_t size) { file.append(d, size); }, options);
        if (fromReader) {
          // The reader may be called on several threads and out of order. It goes by the offset
          // alone and only reads plain, so the calls don't disturb each other. The ASSERT leaves
          // just this lambda, not the test.
          writer.SealFrom(n, [&](size_t at, uint8_t* out, size_t size) {
            ASSERT_LE(at + size, n);
            std::memcpy(out, plain.data() + at, size);
          });
        } else {
          // Each piece is 11 bytes over half a chunk, so two of them end 22 bytes past a chunk's
          // edge and the places where pieces and chunks meet keep drifting.
          for (size_t at = 0; at < n; at += kAgeChunk / 2 + 11) {
            const size_t piece = std::min(n - at, kAgeChunk / 2 + 11);
            writer.Write(reinterpret_cast<const uint8_t*>(plain.data()) + at, piece);
          }
          writer.Finish();
        }
        // Armour is decoded into this same variable below, so one set of checks on size and
        // content serves both forms.
        std::string binary = file;
        if (armour) {
          ASSERT_EQ(file.substr(0, kAgeArmourBegin.size() + 1), std::string(kAgeArmourBegin) + "\n");
          std::string letters;
          // Starts right after the BEGIN line's letters and stops before the END line; the 1 is
          // the file's closing line feed.
          for (char c : file.substr(kAgeArmourBegin.size(), file.size() - kAgeArmourBegin.size() - kAgeArmourEnd.size() - 1))
            if (c != '\n') letters += c;
          // Room for the most the letters can hold; padding makes it up to two bytes less, and got
          // tells the true count.
          binary.assign(letters.size() / 4 * 3, '\0');
          size_t got = 0;
          // With no characters to ignore and no end pointer, libsodium fails on a foreign letter
          // or on anything left over, so 0 means the whole text was read.
          ASSERT_EQ(sodium_base642bin(reinterpret_cast<uint8_t*>(binary.data()), binary.size(), letters.data(),
                                      letters.size(), nullptr, &got, nullptr, sodium_base64_VARIANT_ORIGINAL),
                    0);
          binary.resize(got);
          EXPECT_EQ(AgeOpen(TAgeArmour(file), {&id}).size(), n);
        }
        const size_t chunks = n == 0 ? 1 : (n + kAgeChunk - 1) / kAgeChunk;
        const size_t header = binary.find("\n--- ") + 5 + 43 + 1;
        EXPECT_EQ(binary.size(), header + kAgeNonce + n + chunks * kAgeTag);
        const TSecretBytes back = AgeOpen(TAgeBytes(reinterpret_cast<const uint8_t*>(binary.data()), binary.size()), {&id});
        EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(back.data()), back.size()) == plain);
      }
  }
}

// The armour's letters, lines joined, are the bytes' padded base64 as
// libsodium writes it, whatever pieces the bytes came in; and read back.
TEST(AgeFile, ArmourLettersAreStandardBase64InAnyPieces) {
  // Each length up to 100 covers the three paddings and the line edges at 48 and 96 bytes; after
  // that, steps of 37 are enough.
  for (size_t n = 0; n < 400; n += n < 100 ? 1 : 37) {
    SCOPED_TRACE(n);
    std::string bytes = Text(n);
    // Spreads the letters over the byte range, above 127 too: the first, 'a', becomes 97 * 31 =
    // 3007, which is 191 in a byte.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(bytes[i] * 31 + i);
    std::string armour;
    TAgeArmourWriter writer([&](const char* d, size_t size) { armour.append(d, size); }, OnThreads);
    // Pieces of 1, 2, 3 up to 53 bytes, then 1 again, so the writer must carry unfinished groups
    // and lines from one Put to the next. The offset moves by the old piece before the piece
    // grows.
    for (size_t at = 0, piece = 1; at < n; at += piece, piece = piece % 53 + 1)
      writer.Put(reinterpret_cast<const uint8_t*>(bytes.data()) + at, std::min(piece, n - at));
    writer.Finish();
    std::string letters;
    for (char c : armour.substr(kAgeArmourBegin.size(), armour.size() - kAgeArmourBegin.size() - kAgeArmourEnd.size() - 1))
      if (c != '\n') letters += c;
    std::string expected(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(expected.data(), expected.size(), reinterpret_cast<const uint8_t*>(bytes.data()), n,
                      sodium_base64_VARIANT_ORIGINAL);
    expected.resize(expected.size() - 1);  // its closing zero
    EXPECT_EQ(letters, expected);
    const TAgeArmour read(armour);
    ASSERT_EQ(read.Size(), n);
    std::vector<uint8_t> scratch;
    // Reads of 11 bytes every 7 overlap and start inside groups; the one at 42 runs over the line
    // edge at 48.
    for (size_t at = 0; at < n; at += 7) {
      const size_t k = std::min<size_t>(11, n - at);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.Read(at, k, scratch)), k), bytes.substr(at, k));
    }
  }
}

TEST(AgeFile, SeveralRecipientsEachOpen) {
  const TAgeX25519Identity a = TAgeX25519Identity::Generate(), b = TAgeX25519Identity::Generate();
  const TAgeX25519Identity stranger = TAgeX25519Identity::Generate();
  const TAgeX25519Recipient ra = a.Recipient(), rb = b.Recipient();
  const std::string plain = "for both of you";
  const std::string file = AgeSeal(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), {&ra, &rb});
  const TAgeBytes source(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  for (const TAgeIdentity* id : {static_cast<const TAgeIdentity*>(&a), static_cast<const TAgeIdentity*>(&b)}) {
    // The stranger comes first: an identity that matches no stanza must not keep the next one from
    // being tried.
    const TSecretBytes back = AgeOpen(source, {&stranger, id});
    EXPECT_EQ(std::string(back.begin(), back.end()), plain);
  }
  EXPECT_EQ(FailureOf(source, {&stranger}), TAgeFailure::NoMatch);
  // The MAC covers the stanzas: a stanza's argument changed in the header.
  std::string changed = file;
  // Finds the second stanza and skips the 10 characters of "-> X25519 " to its argument. The first
  // stanza, for a, stays whole, so a still gets the file key and the refusal has to come from the
  // MAC, not from a missing match.
  const size_t at = changed.find("-> X25519 ", changed.find("-> X25519 ") + 1) + 10;
  // Swaps in another base64 letter, so the header still reads as well formed.
  changed[at] = changed[at] == 'A' ? 'B' : 'A';
  const TAgeBytes source2(reinterpret_cast<const uint8_t*>(changed.data()), changed.size());
  EXPECT_EQ(FailureOf(source2, {&a}), TAgeFailure::HeaderMac);
}

TEST(AgeFile, PassphraseAloneAndUtf8) {
  const std::string plain = "秘密のメモ 😀";
  // A low work factor, 2 to the 10th, keeps scrypt quick in the test.
  TAgeScryptRecipient r(TSecretString("パスワード 🔑"), 10);
  const std::string file = AgeSeal(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), {&r}, ArmourOptions());
  const TAgeScryptIdentity right(TSecretString("パスワード 🔑"));
  const TSecretBytes back = AgeOpen(TAgeArmour(file), {&right});
  EXPECT_EQ(std::string(back.begin(), back.end()), plain);
  const TAgeScryptIdentity wrong(TSecretString("パスワード"));
  // A wrong passphrase is told as no match, the same kind a stranger's key gets.
  EXPECT_EQ(FailureOf(TAgeArmour(file), {&wrong}), TAgeFailure::NoMatch);
  const TAgeX25519Recipient other = TAgeX25519Identity::Generate().Recipient();
  // A passphrase must be the only recipient, and a file must have one. Both are the caller's
  // mistakes, thrown as invalid_argument and not as a TAgeError.
  EXPECT_THROW(AgeSeal(nullptr, 0, {&r, &other}), std::invalid_argument);
  EXPECT_THROW(AgeSeal(nullptr, 0, {}), std::invalid_argument);
}

}  // namespace
}  // namespace tavrin
