// The text cipher: encryption with one or two keys, armour in pieces as the
// whole buffer's, and the recognition of armoured text by its first line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypt/builtin_keys.h"
#include "support/format_vectors.h"
#include "store/passwd_list.h"
#include "system/platform.h"
#include "text/run_packing.h"
#include "text/run_scan.h"
#include "text/encodings/shift_jis_blocks.h"
#include "text/encodings/text_bytes.h"
#include "text/text_cipher.h"
#include "text/workers.h"
#include "support/store_support.h"
#include "support/test_support.h"
#include "support/texts.h"

namespace tavrin {
namespace {

using testing::Rec;

TEST(Transform, KnownArmourUnderEntries) {
  const auto records = testing::FormatVectors("armour");
  ASSERT_EQ(records.size(), 4u);
  for (const auto& r : records) {
    SCOPED_TRACE("master " + r.Get("master") + " sub " + r.Get("sub"));
    const std::string text = testing::HexText(r.Get("text"));
    const std::string packed = testing::HexText(r.Get("packed"));
    const std::string armour = testing::HexText(r.Get("armour"));
    EXPECT_EQ(PackRuns(text), packed);
    EXPECT_EQ(UnpackRuns(packed), text);

    testing::FixedEnvelopeSource source(static_cast<uint16_t>(r.Number("time")),
                                        static_cast<uint16_t>(r.Number("draw1")),
                                        static_cast<uint16_t>(r.Number("draw2")));
    TPasswdList list;
    list.Put(Rec("entry", testing::HexText(r.Get("master")), testing::HexText(r.Get("sub"))));
    list.FActive = 0;
    TTextCipher cipher = list.Cipher();
    EXPECT_EQ(cipher.Encrypt(text), armour);
    EXPECT_TRUE(cipher.IsEncrypted(armour));
    EXPECT_EQ(cipher.DecryptText(armour), text);
  }
}

// The payload rule: Shift-JIS whenever the text comes back unchanged from
// it, else UTF-8. The same table holds with iconv and with Windows.

TEST(Transform, ArmourInPieces) {
  TTextCipher cipher("master", "sub");
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += "line " + std::to_string(i) + " \x93\xfa\x96\x7b\r\n";
  std::vector<std::string> pieces;
  cipher.EncryptTo(text, TPayloadForm::ShiftJis,
                 [&pieces](const char* p, size_t n) { pieces.emplace_back(p, n); });
  ASSERT_GT(pieces.size(), 5u);
  std::string armour;
  for (size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_LE(pieces[i].size(), 65536u);
    if (i + 1 < pieces.size()) {
      EXPECT_EQ(pieces[i].substr(pieces[i].size() - 2), "\r\n");
    }
    armour += pieces[i];
  }
  for (size_t at = 0; at + 74 <= armour.size(); at += 74) ASSERT_EQ(armour.substr(at + 72, 2), "\r\n") << at;
  EXPECT_EQ(cipher.DecryptText(armour), text);
}

// The armour as the engine makes it from a whole buffer: packed, sealed,
// the three passes (and the sub-key step) over it all, then its letters.
std::string WholeBufferArmour(const std::string& text, TPayloadForm form, const std::string& master,
                              const std::string& sub) {
  const std::string packed = PackRuns(text).Plain();
  TCrypt c;
  c.FTextLen = static_cast<int32_t>(packed.size());
  c.MakeEnvelope(reinterpret_cast<const uint8_t*>(packed.data()), c.FTextLen, PayloadTag(form));
  c.SetKey(master);
  c.Prepare(cmEncrypt);
  const int32_t n = c.Run(true);
  if (!sub.empty()) {
    TCrypt s;
    s.SetKey(sub);
    s.Prepare(cmDecrypt);
    s.LoadBuffer(c.FBuffer.get(), c.FDataLen, static_cast<size_t>(c.FCapacity));
    s.Run(true);
    c.LoadBuffer(s.FBuffer.get(), s.FDataLen, static_cast<size_t>(s.FCapacity));
    c.Run(true);
  }
  std::string armour;
  c.Encode(n, armour);
  return armour;
}

// The armour made a piece at a time is the whole buffer's, byte for byte,
// wherever a piece ends.
TEST(Transform, PiecewiseArmourIsTheWholeBuffers) {
  const std::vector<std::string> texts = PieceEdgeTexts();
  struct Keys {
    const char* master;
    const char* sub;
    TPayloadForm form;
  };
  const Keys keys[] = {{"", "", TPayloadForm::ShiftJis},
                       {"master", "", TPayloadForm::Utf8},
                       {"master", "sub", TPayloadForm::ShiftJis},
                       {"longer master!", "sub key", TPayloadForm::Utf8}};
  for (const Keys& k : keys) {
    TTextCipher cipher(k.master, k.sub);
    for (size_t t = 0; t < texts.size(); ++t) {
      SCOPED_TRACE("text " + std::to_string(t) + " master " + k.master + " sub " + k.sub);
      testing::FixedEnvelopeSource source(0x1234, 0x5678, 0x9abc);
      const std::string expected = WholeBufferArmour(texts[t], k.form, k.master, k.sub);
      const std::string armour = cipher.Encrypt(texts[t], k.form);
      ASSERT_EQ(armour.size(), expected.size());
      ASSERT_EQ(armour, expected);
      ASSERT_EQ(cipher.DecryptText(armour), texts[t].substr(0, texts[t].find('\0')));
    }
  }
}

// What opening gives when the armour is decoded and decrypted whole, as
// the engine's buffer does it.
TOpened WholeBufferOpened(const std::string& armour, const std::string& master, const std::string& sub) {
  TCrypt c;
  c.SetKey(master);
  c.Prepare(cmDecrypt);
  c.Decode(armour);
  c.Run(true);
  if (!sub.empty()) {
    TCrypt s;
    s.SetKey(sub);
    s.Prepare(cmEncrypt);
    s.LoadBuffer(c.FBuffer.get(), c.FDataLen, static_cast<size_t>(c.FCapacity));
    s.Run(true);
    c.LoadBuffer(s.FBuffer.get(), s.FDataLen, static_cast<size_t>(s.FCapacity));
    c.Run(true);
  }
  if (c.FDataLen < 16) return {TPayload{}, true};
  const uint8_t* b = c.FBuffer.get();
  const auto claimed = static_cast<int32_t>(b[8] | b[9] << 8 | b[10] << 16 | static_cast<uint32_t>(b[11]) << 24);
  const int32_t whole = c.FDataLen / 8 * 8 - 16;
  const int32_t n = claimed <= whole ? c.TextExtent() : whole;
  TOpened opened;
  opened.CutShort = claimed > whole;
  opened.Payload.Form = PayloadFormOfTag(c.EnvelopeTag());
  if (n > 0) opened.Payload.Bytes = UnpackRuns(reinterpret_cast<const char*>(b) + 16, static_cast<size_t>(n));
  return opened;
}

// Armour opened a piece at a time gives what the whole buffer gives: whole,
// cut anywhere, with LF line ends, with a zero byte in the text; and so
// whatever the pieces it comes in.
TEST(Transform, PiecewiseOpeningIsTheWholeBuffers) {
  std::vector<std::string> texts = PieceEdgeTexts();
  texts.push_back(std::string(70000, 'n') + '\0' + "after the zero");
  struct Keys {
    const char* master;
    const char* sub;
    TPayloadForm form;
  };
  const Keys keys[] = {{"master", "", TPayloadForm::ShiftJis}, {"master", "sub", TPayloadForm::Utf8}};
  for (const Keys& k : keys) {
    TTextCipher cipher(k.master, k.sub);
    for (size_t t = 0; t < texts.size(); ++t) {
      const std::string armour = cipher.Encrypt(texts[t], k.form);
      std::string lf;
      for (const char c : armour)
        if (c != '\r') lf += c;
      std::vector<std::string> variants = {armour, lf};
      for (const size_t keep : {0, 10, 23, 24, 37, 72, 96})
        variants.push_back(armour.substr(0, keep));
      for (const size_t less : {1, 12, 13, 75, 1000})
        if (armour.size() > less) variants.push_back(armour.substr(0, armour.size() - less));
      variants.push_back(armour.substr(0, armour.size() / 2));
      for (size_t v = 0; v < variants.size(); ++v) {
        SCOPED_TRACE("text " + std::to_string(t) + " variant " + std::to_string(v) + " sub " + k.sub);
        const TOpened expected = WholeBufferOpened(variants[v], k.master, k.sub);
        size_t passed = 0;
        const TOpened opened = cipher.Open(variants[v], {}, [&passed](size_t n) {
          EXPECT_GT(n, passed);
          passed = n;
        });
        ASSERT_LE(passed, variants[v].size());
        ASSERT_EQ(opened.CutShort, expected.CutShort);
        ASSERT_EQ(opened.Payload.Form, expected.Payload.Form);
        ASSERT_EQ(opened.Payload.Bytes.size(), expected.Payload.Bytes.size());
        ASSERT_EQ(opened.Payload.Bytes, expected.Payload.Bytes);
        // The same from pieces of any length, as a file read in turn gives.
        for (const size_t piece : {size_t{1}, size_t{149}}) {
          if (piece == 1 && variants[v].size() > 4000) continue;
          TTextCipher::TOpener opener(cipher, variants[v].size());
          for (size_t at = 0; at < variants[v].size() && opener.Put(variants[v].data() + at,
                                                                     std::min(piece, variants[v].size() - at));)
            at += piece;
          const TOpened pieces = opener.Finish();
          ASSERT_EQ(pieces.CutShort, expected.CutShort) << "pieces of " << piece;
          ASSERT_EQ(pieces.Payload.Bytes, expected.Payload.Bytes) << "pieces of " << piece;
        }
      }
    }
  }
}

// The road shared among threads gives the same armour and text whatever
// their number: at the edges of a piece of each count, and over many
// pieces with the sub key.
TEST(Transform, AnyNumberOfThreadsGivesTheSameArmour) {
  for (const unsigned threads : {1u, 2u, 3u, 9u}) {
    SetRoadThreads(threads);
    // A piece is a part for each thread, and at least 8 parts for several.
    const size_t piece = 4608 * 8 * (threads == 1 ? 1 : std::max(threads, 8u)) + 40 - 16;
    std::vector<std::string> texts;
    for (const size_t n : {piece - 1, piece, piece + 1, piece + 48 * 6, 3 * piece + 77})
      texts.push_back(VariedText(n, static_cast<uint32_t>(n)));
    texts.push_back(VariedText(1 << 20, 7));
    // Runs longer than a part of the count: the parts inside them hold
    // nothing, and the part where each begins packs it whole.
    texts.push_back(VariedText(300000, 8) + std::string(600000, 'x') + VariedText(400000, 9));
    texts.push_back(std::string(1200000, ' '));
    // A zero byte ends the text, wherever its part.
    texts.push_back(VariedText(700000, 5) + '\0' + VariedText(400000, 6));
    for (const char* sub : {"", "sub"}) {
      TTextCipher cipher("master", sub);
      for (size_t t = 0; t < texts.size(); ++t) {
        SCOPED_TRACE(std::to_string(threads) + " threads, text " + std::to_string(t) + " sub " +
                     sub);
        testing::FixedEnvelopeSource source(0x1234, 0x5678, 0x9abc);
        const std::string armour = cipher.Encrypt(texts[t], TPayloadForm::Utf8);
        ASSERT_EQ(armour, WholeBufferArmour(texts[t], TPayloadForm::Utf8, "master", sub));
        const std::string text = texts[t].substr(0, texts[t].find('\0'));
        EXPECT_EQ(cipher.Open(armour).Payload.Bytes, text);
        // Lines cut anew after the first few (as mail may), so that lines
        // end inside groups.
        std::string rewrapped = armour.substr(0, 740);
        for (const char c : armour.substr(740))
          if (c != '\r' && c != '\n') rewrapped += rewrapped.size() % 62 == 61 ? std::string("\n") + c : std::string(1, c);
        EXPECT_EQ(cipher.Open(rewrapped).Payload.Bytes, text);
        TTextCipher::TOpener opener(cipher, armour.size());
        for (size_t at = 0;
             at < armour.size() &&
             opener.Put(armour.data() + at, std::min<size_t>(149, armour.size() - at));)
          at += 149;
        EXPECT_EQ(opener.Finish().Payload.Bytes, text);
      }
    }
  }
  SetRoadThreads(0);
}

TEST(Transform, LengthsOfEmptyAndShortTexts) {
  TTextCipher cipher;
  const std::string empty = cipher.Encrypt("");
  EXPECT_EQ(empty.size(), 24u);
  EXPECT_FALSE(cipher.IsEncrypted(empty));  // a header alone never counts
  EXPECT_EQ(cipher.DecryptText(empty), "");
  const std::string abc = cipher.Encrypt("abc");
  EXPECT_EQ(abc.size(), 36u);
  EXPECT_TRUE(cipher.IsEncrypted(abc));
  EXPECT_EQ(cipher.DecryptText(abc), "abc");
}

TEST(Transform, RoundTripsUnderEveryKindOfEntry) {
  TPasswdList list;
  list.Put(Rec("plain", "master"));
  list.Put(Rec("two", "master", "sub"));
  list.Put(Rec("nomaster", ""));
  const std::string text =
      "Meeting at 10\r\n\x93\xFA\x96\x7B\x8C\xEA\xFF\xFF " + std::string(700, '-') + "end";
  for (int32_t active : {-1, 0, 1, 2, 7}) {
    list.FActive = active;
    TTextCipher cipher = list.Cipher();
    const std::string a = cipher.Encrypt(text), b = cipher.Encrypt(text);
    EXPECT_NE(a, b);  // time and random words differ
    for (const std::string& armour : {a, b}) {
      ASSERT_TRUE(cipher.IsEncrypted(armour)) << active;
      EXPECT_EQ(cipher.DecryptText(armour), text);
    }
  }
}

TEST(Transform, KeysDecideRecognition) {
  TPasswdList list;
  list.Put(Rec("plain", "master"));
  list.Put(Rec("two", "master", "sub"));
  list.Put(Rec("othersub", "master", "other"));
  list.Put(Rec("nomaster", ""));
  // The cipher of an entry, as the program makes it when one is chosen.
  auto under = [&list](int32_t active) {
    list.FActive = active;
    return list.Cipher();
  };
  const std::string byDefault = under(-1).Encrypt("secret text");
  EXPECT_TRUE(under(3).IsEncrypted(byDefault));  // empty master key, no sub key: the default key
  const std::string bySub = under(1).Encrypt("secret text");
  EXPECT_FALSE(under(0).IsEncrypted(bySub));
  const std::string byMaster = under(0).Encrypt("secret text");
  EXPECT_FALSE(under(1).IsEncrypted(byMaster));
  EXPECT_FALSE(under(2).IsEncrypted(bySub));
  EXPECT_TRUE(under(1).IsEncrypted(bySub));
}

TEST(Transform, RecognitionByTheFirstLine) {
  TTextCipher cipher;
  std::string varied;  // not runs: the armour must be longer than a line
  for (int i = 0; i < 120; ++i) varied += static_cast<char>('a' + i % 26);
  const std::string armour = cipher.Encrypt(varied);
  ASSERT_GT(armour.size(), 150u);

  std::string lf, joined;  // line breaks as LF alone, and none at all
  for (char c : armour) {
    if (c != '\r') lf += c;
    if (c != '\r' && c != '\n') joined += c;
  }
  for (const std::string& ok : {armour, lf, joined, armour + "\r\n-- \r\nsignature words"}) {
    EXPECT_TRUE(cipher.IsEncrypted(ok));
    EXPECT_EQ(cipher.DecryptText(ok), varied);
  }
  // Any alphabet byte in front, also the trail byte of a double-byte
  // character ("\x82\x60" is a full-width A); or a line break in front.
  for (const std::string prefix : {"x", "7", "+", "/", "=", "\x82\x60", "\r\n"}) {
    std::string text = prefix;
    text += armour;
    EXPECT_FALSE(cipher.IsEncrypted(text)) << prefix;
  }

  const std::string short36 = cipher.Encrypt("abc");
  EXPECT_TRUE(cipher.IsEncrypted(short36 + " ,."));
  EXPECT_FALSE(cipher.IsEncrypted(short36 + "xyz"));
}

TEST(Transform, ArmourCutAfterItsFirstLineGivesOnlyWhatIsThere) {
  TTextCipher cipher;
  std::string varied;
  for (int i = 0; i < 300; ++i) varied += static_cast<char>('A' + i % 26);
  const std::string armour = cipher.Encrypt(varied);
  const std::string cut = armour.substr(0, 100);
  EXPECT_TRUE(cipher.IsEncrypted(cut));
  const std::string part = cipher.DecryptText(cut).Plain();
  EXPECT_LT(part.size(), varied.size());
  EXPECT_EQ(varied.compare(0, part.size(), part), 0);
}

// Armour that lost letters opens to the text of its whole blocks and says
// so; whole armour opens to its text. Either way the armour is let go
// before the text is unpacked.
TEST(Transform, OpenTellsArmourCutShort) {
  std::string varied;
  for (int i = 0; i < 300; ++i) varied += static_cast<char>('A' + i % 26);
  for (const char* sub : {"", "sub"}) {
    TTextCipher cipher("master", sub);
    const std::string armour = cipher.Encrypt(varied, TPayloadForm::Utf8);
    const std::pair<std::string, bool> cases[] = {
        {armour, false},
        {armour + "\r\n-- \r\nsignature words", false},
        {armour.substr(0, 100), true},
        {armour.substr(0, 200), true},
    };
    for (const auto& [text, cut] : cases) {
      SCOPED_TRACE(std::string(sub) + " " + std::to_string(text.size()));
      int read = 0;
      const TOpened opened = cipher.Open(text, [&read] { ++read; });
      EXPECT_EQ(read, 1);
      EXPECT_EQ(opened.CutShort, cut);
      EXPECT_EQ(opened.Payload.Form, TPayloadForm::Utf8);
      if (!cut) {
        EXPECT_EQ(opened.Payload.Bytes, varied);
        continue;
      }
      // Whole blocks only: no letter of a cut block becomes text.
      EXPECT_EQ(opened.Payload.Bytes.size() % 8, 0u);
      EXPECT_GT(opened.Payload.Bytes.size(), 0u);
      EXPECT_LT(opened.Payload.Bytes.size(), varied.size());
      EXPECT_EQ(varied.compare(0, opened.Payload.Bytes.size(), opened.Payload.Bytes), 0);
    }
    cipher.ReleaseBuffer();
    EXPECT_EQ(cipher.EnvelopeTag(), "");
  }
}

TEST(Transform, DefaultKeyComesFromTheProcessWideSetting) {
  TTextCipher cipher;
  const std::string armour = cipher.Encrypt("under the built-in key");
  SetDefaultKey("a-replacement");
  EXPECT_FALSE(cipher.IsEncrypted(armour));
  SetDefaultKey("");
  EXPECT_TRUE(cipher.IsEncrypted(armour));
}

}  // namespace
}  // namespace tavrin
