// The text transform: packing, encryption with one or two keys, and the
// recognition of armoured text by its first line.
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

namespace tavrin {
namespace {

using testing::Rec;

TEST(PackRuns, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"ab", "ab"},
      {"aaaa", "aaaa"},
      {"aaaaa", "\xFF\x05" "a"},
      {std::string(7, ' '), "\xFF\x07 "},
      {"\xFF", std::string("\xFF\0", 2)},
      {"\xFF\xFF\xFF", std::string("\xFF\0\xFF\0\xFF\0", 6)},
      {std::string(255, 'x'), "\xFF\xFFx"},
      {std::string(256, 'x'), "\xFF\xFFxx"},
      {std::string(260, 'x'), "\xFF\xFFx\xFF\x05x"},
      {std::string(600, 'y') + "z", "\xFF\xFFy\xFF\xFFy\xFF\x5Ay" "z"},
  };
  for (const auto& [text, packed] : cases) {
    EXPECT_EQ(PackRuns(text), packed) << text.size();
    EXPECT_EQ(UnpackRuns(packed), text) << text.size();
  }
}

// Mostly letters, with runs of 2 to 600 and escapes now and then.
std::string VariedText(size_t n, uint32_t seed) {
  std::string t;
  while (t.size() < n) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = seed >> 8;
    if (r % 17 == 0) t.append(2 + (r >> 5) % 599, static_cast<char>('a' + (r >> 3) % 26));
    else if (r % 23 == 0) t.append(1 + (r >> 5) % 9, '\xFF');
    else t += static_cast<char>(' ' + (r >> 5) % 94);
  }
  t.resize(n);
  return t;
}

// Texts that put runs, escapes and their tails at the places where a piece
// of packed bytes can end on one thread: packing fills the first piece
// (4608 blocks and 40 bytes) but for the header's 16, the cipher takes its
// 4608 blocks.
std::vector<std::string> PieceEdgeTexts() {
  constexpr size_t kFirst = 4608 * 8 + 40 - 16;
  const auto varied = VariedText;
  std::vector<std::string> texts = {"", "a", "abcdefg", "abcdefgh", "abcdefghi", std::string(31, 'x') + "y",
                                    "\xFF", std::string(40, '\xFF')};
  for (size_t n : {kFirst - 41, kFirst - 40, kFirst - 1, kFirst, kFirst + 1, 2 * kFirst, 2 * kFirst + 1})
    texts.push_back(varied(n, static_cast<uint32_t>(n)));
  for (size_t before : {kFirst - 300, kFirst - 255, kFirst - 41, kFirst - 40, kFirst - 39, kFirst - 5, kFirst - 4,
                       kFirst - 3, kFirst - 1, kFirst}) {
    std::string literal = varied(before, 3);
    for (char& c : literal) c = c == '\xFF' ? '.' : c;  // exactly `before` packed bytes
    for (size_t i = 1; i < literal.size(); ++i)
      if (literal[i] == literal[i - 1]) literal[i] = literal[i] == '#' ? '%' : '#';
    texts.push_back(literal + std::string(600, 'q') + "tail");
    texts.push_back(literal + std::string(255 * 3, 'r') + "s");
    texts.push_back(literal + std::string(12, '\xFF') + "u");
    texts.push_back(literal + "vvvv" + "w");
  }
  texts.push_back(std::string(100000, 'z'));
  texts.push_back(varied(200000, 11));
  return texts;
}

TEST(PackRuns, InPiecesAsWhole) {
  const std::vector<std::string> texts = PieceEdgeTexts();
  for (size_t t = 0; t < texts.size(); ++t) {
    const std::string& text = texts[t];
    const std::string whole = PackRuns(text);
    for (const size_t room : {4, 5, 6, 7, 13, 256, 32 << 10}) {
      if (text.size() > 50000 && room < 256) continue;
      SCOPED_TRACE("text " + std::to_string(t) + " room " + std::to_string(room));
      TRunPacker packer(text);
      std::string pieces;
      std::string out(room, '\0');
      while (!packer.Done()) {
        const size_t got = packer.Pack(out.data(), room);
        ASSERT_LE(got, room);
        if (!packer.Done()) {
          ASSERT_GE(got + 4, room);  // never more than 4 short
        }
        pieces.append(out, 0, got);
      }
      ASSERT_EQ(pieces, whole);
    }
  }
}

// Every vector form of packing's scan gives the portable form's answer, for
// stops at each lane of a vector, near both ends and none at all.
TEST(PackRuns, EveryScanPathAsPortable) {
  std::vector<std::string> texts;
  for (size_t n : {0, 1, 4, 5, 20, 36, 67, 68, 69, 200}) {
    std::string plain;
    for (size_t i = 0; i < n; ++i) plain += static_cast<char>('a' + i % 7);  // never the same 4 on
    texts.push_back(plain);
    for (size_t at = 0; at < n; ++at) {
      std::string t = plain;
      t[at] = '\xFF';
      texts.push_back(t);
      t = plain;
      t.replace(at, std::min<size_t>(5, n - at), std::min<size_t>(5, n - at), 'r');  // five the same, or a cut run
      texts.push_back(t);
      t = plain;
      if (at + 4 < n) t[at + 4] = t[at];  // the same 4 on, no run
      texts.push_back(t);
      t = plain;
      t.replace(at, n - at, n - at, '\0');  // a run on into the string's end: no look past it
      texts.push_back(t);
    }
  }
  for (const TTextPath path : {TTextPath::Sse2, TTextPath::Avx2, TTextPath::Avx512}) {
    if (!TextPathSupported(path)) continue;
    SCOPED_TRACE(TextPathName(path));
    for (const std::string& t : texts)
      for (size_t from = 0; from <= t.size(); ++from)
        for (const size_t to : {from, (from + t.size()) / 2, t.size() >= 3 ? t.size() - 3 : 0, t.size()}) {
          if (to < from) continue;
          ASSERT_EQ(NextPackStop(t.data(), from, to, t.size(), path),
                    NextPackStop(t.data(), from, to, t.size(), TTextPath::Portable))
              << "length " << t.size() << " from " << from << " to " << to;
        }
  }
}

TEST(UnpackRuns, InPiecesAsWhole) {
  std::vector<std::string> packs;
  for (const std::string& text : PieceEdgeTexts())
    if (text.size() < 50000) packs.push_back(PackRuns(text));
  // Foreign tokens, a zero byte where a token begins, cut tokens at the end.
  for (const char* odd : {"\xFF\x03z", "ab\xFF", "ab\xFF\x09", "\xFF\x09\x00more"})
    packs.push_back(odd);
  packs.push_back(std::string("ab\0cd\xFF\x07x", 9));
  packs.push_back(std::string("\xFF\0\xFF\x06\0\xFF", 7));
  for (const std::string& packed : packs) {
    const std::string whole = UnpackRuns(packed);
    for (const size_t piece : {1, 2, 3, 5, 7, 4096}) {
      TRunUnpacker unpacker;
      std::string text;
      for (size_t at = 0; at < packed.size(); at += piece)
        unpacker.Unpack(packed.data() + at, std::min(piece, packed.size() - at), text);
      ASSERT_EQ(text, whole) << "piece " << piece << " of " << packed.size();
    }
  }
}

TEST(UnpackRuns, ForeignTokensAndCutInput) {
  EXPECT_EQ(UnpackRuns("\xFF\x03z"), "zzz");
  EXPECT_EQ(UnpackRuns(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(UnpackRuns("ab\xFF"), "ab");
  EXPECT_EQ(UnpackRuns("ab\xFF\x09"), "ab");
  EXPECT_EQ(UnpackRuns(std::string("\xFF\0", 2)), "\xFF");
}

// Plain bytes are skipped eight at a time: a zero or a token at every
// place of a word, among bytes next to both (0x01, 0x7F, 0x80, 0xFE).
TEST(UnpackRuns, TokenAtEveryPlaceOfAWord) {
  const std::string plain = "\x01\x7F\x80\xFE" "abc\x01\xFE\x80" "defgh\x7F\x01\xFE" "ijklmnop";
  for (size_t at = 0; at <= plain.size(); ++at) {
    SCOPED_TRACE(at);
    const std::string head = plain.substr(0, at), tail = plain.substr(at);
    EXPECT_EQ(UnpackRuns(head + std::string(1, '\0') + tail), head);
    EXPECT_EQ(UnpackRuns(head + std::string("\xFF\0", 2) + tail), head + "\xFF" + tail);
    EXPECT_EQ(UnpackRuns(head + "\xFF\x06q" + tail), head + "qqqqqq" + tail);
    TRunUnpacker unpacker;
    std::string text;
    const std::string packed = head + "\xFF\x05q" + tail;
    unpacker.Unpack(packed.data(), packed.size(), text);
    EXPECT_EQ(text, head + "qqqqq" + tail);
  }
}

// Packing, the sub-key step and the default key against the format's
// known answers.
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
TEST(Payload, FormOfEachKindOfText) {
  using F = TPayloadForm;
  struct Case {
    const char* utf8;
    F form;
    std::string bytes;
  };
  const Case cases[] = {
      {"", F::ShiftJis, ""},
      {"plain ASCII \\ ~ 0-9", F::ShiftJis, "plain ASCII \\ ~ 0-9"},
      {"日本語", F::ShiftJis, "\x93\xfa\x96\x7b\x8c\xea"},
      {"①～Ω", F::ShiftJis, "\x87\x40\x81\x60\x83\xb6"},
      {"¥", F::Utf8, "¥"},   // best fit would give a backslash
      {"é", F::Utf8, "é"},   // best fit would give "e"
      {"😀", F::Utf8, "😀"},
      {"héllo wörld 😀 Ω ü ① ～ ¥ \\ ™", F::Utf8, "héllo wörld 😀 Ω ü ① ～ ¥ \\ ™"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.utf8);
    const TPayload p = PayloadOfText(k.utf8);
    EXPECT_EQ(p.Form, k.form);
    EXPECT_EQ(p.Bytes, k.bytes);
    std::string back;
    EXPECT_TRUE(TextOfPayload(p, back));
    EXPECT_EQ(back, k.utf8);
  }
  EXPECT_THROW(PayloadOfText("bad \xff byte"), ETextEncoding);
  std::string out;
  EXPECT_FALSE(TextOfPayload({TPayloadForm::ShiftJis, "\x81"}, out));  // a lead byte alone
  EXPECT_FALSE(TextOfPayload({TPayloadForm::Utf8, "\xed\xa0\x80"}, out));
}

// Code page 932 is one thing on every system: the single bytes that only
// Windows' converter knows decode the same everywhere, their characters go
// the UTF-8 way, a character the converter would change on its way is
// refused, and every name of Shift-JIS means this code page.
TEST(Payload, ShiftJisIsTheSameOnEverySystem) {
  const std::pair<std::string, std::string> extras[] = {
      {"\x80", "\xC2\x80"}, {"\xA0", "\xEF\xA3\xB0"}, {"\xFD", "\xEF\xA3\xB1"},
      {"\xFE", "\xEF\xA3\xB2"}, {"\xFF", "\xEF\xA3\xB3"}};
  std::string out;
  for (const auto& [sjis, utf8] : extras) {
    SCOPED_TRACE(utf8);
    ASSERT_TRUE(ConvertText("a" + sjis + "\x93\xfa" + sjis, "CP932", "UTF-8", out));
    EXPECT_EQ(out, "a" + utf8 + "日" + utf8);
    EXPECT_FALSE(ConvertText(utf8, "UTF-8", "CP932", out));
    EXPECT_EQ(PayloadOfText("日" + utf8).Form, TPayloadForm::Utf8);
    std::string text;
    ASSERT_TRUE(TextOfPayload({TPayloadForm::ShiftJis, sjis}, text));
    EXPECT_EQ(text, utf8);
  }
  // As a trail byte, 0x80 is part of its character.
  ASSERT_TRUE(ConvertText("\x81\x7e\x81\x80", "CP932", "UTF-8", out));
  EXPECT_EQ(out, "×÷");
  EXPECT_FALSE(ConvertText("a¥b", "UTF-8", "CP932", out));
  EXPECT_FALSE(ConvertText("¥", "UTF-8", "CP932", out));
  for (const char* name : {"SHIFT_JIS", "Shift_JIS", "SJIS", "WINDOWS-31J", "cp932", "MS932"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(ConvertText("\x87\x40\x80", name, "UTF-8", out));  // a character only 932 has
    EXPECT_EQ(out, "①\xC2\x80");
  }
}

std::string Utf8Of(uint32_t u) {
  std::string s;
  if (u < 0x80) {
    s += static_cast<char>(u);
  } else if (u < 0x800) {
    s += static_cast<char>(0xC0 | u >> 6);
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | u >> 12);
    s += static_cast<char>(0x80 | (u >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  }
  return s;
}

// Large texts take a faster road to and from Shift-JIS. It must give what
// the system's converter gives for the whole text: checked with every
// character of the basic plane, and every Shift-JIS code.
TEST(Payload, LargeTextsConvertAsTheConverterDoes) {
  constexpr size_t kLarge = 96 << 10;  // past where the faster road starts
  std::string exact;
  std::vector<std::string> lossy;  // convert, but come back as something else
  for (uint32_t u = 1; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const std::string one = Utf8Of(u);
    std::string sjis, back;
    if (!ConvertText(one, "UTF-8", "CP932", sjis)) continue;
    if (ConvertText(sjis, "CP932", "UTF-8", back) && back == one)
      exact += one;
    else
      lossy.push_back(one);
  }
  ASSERT_GT(exact.size(), 7000u * 2);
  std::string text;
  while (text.size() < kLarge) text += exact;
  std::string expected, back;
  ASSERT_TRUE(ConvertText(text, "UTF-8", "CP932", expected));
  TPayload p = PayloadOfText(text);
  EXPECT_EQ(p.Form, TPayloadForm::ShiftJis);
  EXPECT_TRUE(p.Bytes == expected);
  EXPECT_TRUE(TextOfPayload(p, back));
  EXPECT_TRUE(back == text);

  // One character without its way back, or none at all, or a bad byte, at
  // the very end: the whole text goes as UTF-8, or is refused.
  lossy.insert(lossy.end(), {"é", "😀", "\xef\xbf\xbd"});
  for (const std::string& odd : lossy) {
    p = PayloadOfText(text + odd);
    EXPECT_EQ(p.Form, TPayloadForm::Utf8) << testing::ToHex(odd);
    EXPECT_TRUE(p.Bytes == text + odd);
  }
  // The same in the middle: the text is made Shift-JIS in place a piece at
  // a time, and what was made of it before comes back exactly.
  for (const std::string& odd : {std::string("\xf0\x9f\x98\x80"), lossy.front(), std::string("\xef\xbf\xbd")}) {
    p = PayloadOfText(text + odd + text);
    EXPECT_EQ(p.Form, TPayloadForm::Utf8) << testing::ToHex(odd);
    EXPECT_TRUE(p.Bytes == text + odd + text) << testing::ToHex(odd);
  }
  EXPECT_THROW(PayloadOfText(text + "\xed\xa0\x80"), ETextEncoding);
  EXPECT_THROW(PayloadOfText(text + "\xed\xa0\x80" + text), ETextEncoding);
  EXPECT_THROW(PayloadOfText(text + "\xe6\x97"), ETextEncoding);  // a character cut at the end

  // The same Shift-JIS from pieces cut anywhere, and no Shift-JIS where a
  // character has none, is no UTF-8 or is left cut at the end; on every
  // path this CPU has. The characters also in a shuffled order, so that
  // each kind meets every place in a block; and each fault also after a
  // whole text, when the table knows every character before it.
  std::vector<std::string> chars;
  for (size_t i = 0; i < exact.size();) {
    const auto c = static_cast<unsigned char>(exact[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
    chars.push_back(exact.substr(i, n));
    i += n;
  }
  std::string mixed, mixedSjis;
  for (uint32_t seed = 7; mixed.size() < kLarge;)
    mixed += chars[((seed = seed * 1103515245u + 12345u) >> 8) % chars.size()];
  ASSERT_TRUE(ConvertText(mixed, "UTF-8", "CP932", mixedSjis));
  for (const TTextPath path : {TTextPath::Portable, TTextPath::Avx2, TTextPath::Avx512}) {
    auto inPieces = [path](const std::string& utf8, size_t piece, std::string& sjis) {
      TShiftJisEncoder encoder(utf8.size(), path);
      for (size_t at = 0; at < utf8.size(); at += piece)
        if (!encoder.Put(std::string_view(utf8).substr(at, piece))) return false;
      return encoder.Finish(sjis);
    };
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{4096}, text.size()}) {
      SCOPED_TRACE(std::string(TextPathName(path)) + " piece " + std::to_string(piece));
      std::string sjis;
      EXPECT_TRUE(inPieces(text, piece, sjis));
      EXPECT_TRUE(sjis == expected);
      EXPECT_TRUE(inPieces(mixed, piece, sjis));
      EXPECT_TRUE(sjis == mixedSjis);
      // U+10400's first three bytes read as three-byte UTF-8 would be U+0410,
      // a Cyrillic letter Shift-JIS has.
      for (const std::string& odd : {std::string("\xc3\xa9"), std::string("\xf0\x9f\x98\x80"),
                                     std::string("\xf0\x90\x90\x80"), std::string("\xed\xa0\x80"),
                                     std::string("\xe6\x97"), std::string("\x80")}) {
        EXPECT_FALSE(inPieces(text.substr(0, 3000) + odd + "abc", piece, sjis)) << testing::ToHex(odd);
        EXPECT_FALSE(inPieces(text + odd + text, piece, sjis)) << testing::ToHex(odd);
        EXPECT_FALSE(inPieces(mixed + odd + mixed, piece, sjis)) << testing::ToHex(odd);
      }
      EXPECT_FALSE(inPieces(text.substr(0, 3000) + "\xe6\x97", piece, sjis));
    }
  }

  // Every code the converter reads alone, one after another, and a text
  // ending in a code it cannot read.
  std::string codes, bad;
  for (int first = 1; first < 0x100; ++first) {
    const std::string one(1, static_cast<char>(first));
    std::string utf8;
    if (ConvertText(one, "CP932", "UTF-8", utf8)) {
      codes += one;
      continue;
    }
    bool leads = false;
    for (int second = 0; second < 0x100; ++second) {
      const std::string two = one + static_cast<char>(second);
      if (ConvertText(two, "CP932", "UTF-8", utf8)) {
        codes += two;
        leads = true;
      }
    }
    if (!leads && bad.empty()) bad = one;
  }
  while (codes.size() < kLarge) codes += codes;
  ASSERT_TRUE(ConvertText(codes, "CP932", "UTF-8", expected));
  EXPECT_TRUE(TextOfPayload({TPayloadForm::ShiftJis, codes}, back));
  EXPECT_TRUE(back == expected);
  if (!bad.empty()) {
    EXPECT_FALSE(TextOfPayload({TPayloadForm::ShiftJis, codes + bad}, back));
  }
  EXPECT_FALSE(TextOfPayload({TPayloadForm::ShiftJis, codes + "\x81"}, back));
  // The same codes in a shuffled order, so that runs of lead-range bytes of
  // every length meet every place in a block of 64.
  std::vector<std::string> each;
  for (size_t i = 0; i < codes.size();) {
    const size_t n = IsShiftJisLead(static_cast<unsigned char>(codes[i])) ? 2 : 1;
    each.push_back(codes.substr(i, n));
    i += n;
  }
  std::string shuffled;
  uint32_t seed = 1;
  while (shuffled.size() < kLarge) shuffled += each[((seed = seed * 1103515245u + 12345u) >> 8) % each.size()];
  ASSERT_TRUE(ConvertText(shuffled, "CP932", "UTF-8", expected));
  // The fast road, not the converter after it, on every path this CPU has.
  for (const TTextPath path : {TTextPath::Portable, TTextPath::Avx2, TTextPath::Avx512}) {
    back.clear();
    ASSERT_TRUE(TextOfShiftJisByTable(shuffled, back, path)) << TextPathName(path);
    EXPECT_TRUE(back == expected) << TextPathName(path);
  }
  std::string pieces;
  EXPECT_TRUE(WriteTextOfPayload({TPayloadForm::ShiftJis, shuffled},
                                 [&pieces](const char* piece, size_t n) { pieces.append(piece, n); }));
  EXPECT_TRUE(pieces == expected);
  // The table's road declines a text it cannot take whole, wherever the
  // fault is (in a block of 64, in the tail, a lead byte at the end), and
  // leaves what it was given to write to as it was.
  size_t cut = 0;  // after a whole character
  while (cut < 1000) cut += IsShiftJisLead(static_cast<unsigned char>(shuffled[cut])) ? 2 : 1;
  for (const std::string& faulty : {shuffled.substr(0, cut) + "\x85\x40" + shuffled, shuffled + "\x85\x40",
                                    shuffled + "\x81", shuffled + "a\x81"}) {
    for (const TTextPath path : {TTextPath::Portable, TTextPath::Avx2, TTextPath::Avx512}) {
      std::string kept = "kept";
      EXPECT_FALSE(TextOfShiftJisByTable(faulty, kept, path)) << faulty.size() << " " << TextPathName(path);
      EXPECT_TRUE(kept == "kept");
    }
    size_t written = 0;
    EXPECT_FALSE(WriteTextOfPayload({TPayloadForm::ShiftJis, faulty}, [&written](const char*, size_t n) { written += n; }));
    EXPECT_EQ(written, 0u);
  }
  // Halfwidth katakana: one byte each, three in UTF-8.
  const std::string kana(kLarge, '\xB1');
  ASSERT_TRUE(ConvertText(kana, "CP932", "UTF-8", expected));
  std::string wide;  // new, so that it grows as it goes
  EXPECT_TRUE(TextOfPayload({TPayloadForm::ShiftJis, kana}, wide));
  EXPECT_TRUE(wide == expected);
}

// A large text goes to and from Shift-JIS in parts, one for each thread:
// the same payload, text and refusals whatever their number, with a
// character Shift-JIS lacks, a bad sequence or a bad byte just where a part
// would end.
TEST(Payload, LargeTextInPartsAsWhole) {
  // Kanji and half-width katakana that Shift-JIS holds exactly.
  std::vector<std::string> pool;
  for (uint32_t u = 0x4E00; u < 0x5200; ++u) {
    const std::string one = Utf8Of(u);
    std::string sjisOne, back;
    if (ConvertText(one, "UTF-8", "CP932", sjisOne) && ConvertText(sjisOne, "CP932", "UTF-8", back) && back == one)
      pool.push_back(one);
  }
  for (uint32_t u = 0xFF61; u <= 0xFF9F; ++u) pool.push_back(Utf8Of(u));
  std::string text;
  for (uint32_t seed = 11, k = 0; text.size() < (2u << 20); ++k) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = seed >> 8;
    // ASCII among them, and a line end now and then.
    text += k % 97 == 0 ? "\r\n" : r % 5 == 0 ? std::string(1, static_cast<char>('a' + r % 26)) : pool[r % pool.size()];
  }
  std::string sjis;
  ASSERT_TRUE(ConvertText(text, "UTF-8", "CP932", sjis));
  ASSERT_GE(sjis.size(), 1u << 20);  // large enough for parts
  struct TOutcome {
    bool Threw;
    TPayload Payload;
    bool operator==(const TOutcome& o) const {
      return Threw == o.Threw && Payload.Form == o.Payload.Form && Payload.Bytes == o.Payload.Bytes;
    }
  };
  auto sealed = [](const std::string& utf8) {
    try {
      return TOutcome{false, PayloadOfText(utf8)};
    } catch (const ETextEncoding&) {
      return TOutcome{true, {}};
    }
  };
  auto opened = [](const std::string& bytes) {
    std::string utf8;
    const bool ok = TextOfPayload(TPayload{TPayloadForm::ShiftJis, bytes}, utf8);
    return TOutcome{!ok, {TPayloadForm::Utf8, utf8}};
  };
  std::vector<std::string> texts = {text}, payloads = {sjis};
  for (const unsigned parts : {2u, 3u, 7u})
    for (size_t i = 1; i < parts; ++i) {
      const size_t at = text.size() / parts * i, atSjis = sjis.size() / parts * i;
      for (const char* odd : {"\xf0\x9f\x98\x80", "\xc3\xa9", "\xed\xa0\x80", "\x80"})
        texts.push_back(text.substr(0, at) + odd + text.substr(at));
      for (const char odd : {'\x80', '\xFD', '\x81'}) {
        payloads.push_back(sjis);
        payloads.back()[atSjis] = odd;
      }
    }
  SetRoadThreads(1);
  std::vector<TOutcome> seals, opens;
  for (const std::string& t : texts) seals.push_back(sealed(t));
  for (const std::string& b : payloads) opens.push_back(opened(b));
  ASSERT_TRUE(seals[0] == (TOutcome{false, {TPayloadForm::ShiftJis, sjis}}));
  ASSERT_TRUE(opens[0] == (TOutcome{false, {TPayloadForm::Utf8, text}}));
  for (const unsigned threads : {2u, 3u, 7u}) {
    SetRoadThreads(threads);
    // Both by the table's road, not the converter's after it.
    std::string inPlace = text, back;
    EXPECT_TRUE(ShiftJisByTableInPlace(inPlace) && inPlace == sjis) << threads << " threads";
    EXPECT_TRUE(TextOfShiftJisByTable(sjis, back) && back == text) << threads << " threads";
    for (size_t k = 0; k < texts.size(); ++k) EXPECT_TRUE(sealed(texts[k]) == seals[k]) << threads << " threads, text " << k;
    for (size_t k = 0; k < payloads.size(); ++k)
      EXPECT_TRUE(opened(payloads[k]) == opens[k]) << threads << " threads, payload " << k;
  }
  SetRoadThreads(0);
}

// Each width's block forms on tables that lack one character, placed at
// every byte of a block: the bytes of the blocks before the one that holds
// it, as the converter gives them, and a stop at that block's first
// character, both ways (a block being the characters that begin in its 64
// bytes); the same where the room ends first. The AVX-512 forms stop so by
// their make; the others must alike.
TEST(Payload, ShiftJisBlocksStopWhereTheTableEnds) {
  std::vector<const TShiftJisBlockForms*> forms;
  for (const TTextPath path : {TTextPath::Avx2, TTextPath::Avx512}) {
    const TShiftJisBlockForms* f = ShiftJisBlocksOf(path);
    if (path == TTextPath::Avx2 && TextPathSupported(path)) {
      ASSERT_NE(f, nullptr);
    }
    if (f != nullptr && std::find(forms.begin(), forms.end(), f) == forms.end()) forms.push_back(f);
  }
  // One-byte characters, and two-byte ones with trails in the lead range
  // and out of it.
  std::vector<std::string> each = {"a", "\r", "\xb1", "\xdf"};
  for (const int lead : {0x81, 0x83, 0x84, 0x88, 0x93, 0x9f, 0xe0, 0xea})
    for (const int trail : {0x40, 0x7e, 0x80, 0x81, 0x9f, 0xa0, 0xe0, 0xfc}) {
      const std::string c = {static_cast<char>(lead), static_cast<char>(trail)};
      std::string utf8, back;
      if (ConvertText(c, "CP932", "UTF-8", utf8) && ConvertText(utf8, "UTF-8", "CP932", back) && back == c)
        each.push_back(c);
    }
  const std::string missing = "\x93\xfa";  // 日
  ASSERT_NE(std::find(each.begin(), each.end(), "\x84\x40"), each.end());
  each.push_back(missing);
  // Both tables full.
  std::vector<uint32_t> text(0x10000, 0);
  std::vector<uint16_t> code(0x10001, 0xFFFF);
  for (const std::string& c : each) {
    std::string utf8;
    ASSERT_TRUE(ConvertText(c, "CP932", "UTF-8", utf8));
    const auto b = [&c](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(c[i])); };
    const unsigned key = c.size() == 2 ? b(0) << 8 | b(1) : b(0);
    text[key] = static_cast<uint32_t>(utf8.size()) << 24;
    for (size_t i = 0; i < utf8.size(); ++i)
      text[key] |= static_cast<uint32_t>(static_cast<unsigned char>(utf8[i])) << (8 * i);
    const auto u8 = [&utf8](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(utf8[i])); };
    const unsigned u = utf8.size() == 1 ? u8(0)
                       : utf8.size() == 2 ? (u8(0) & 0x1F) << 6 | (u8(1) & 0x3F)
                                          : (u8(0) & 0x0F) << 12 | (u8(1) & 0x3F) << 6 | (u8(2) & 0x3F);
    code[u] = static_cast<uint16_t>(key);
  }
  const unsigned missingKey = 0x93FA, missingPoint = 0x65E5;
  // The first character that begins at 64 * (at / 64) or after.
  const auto blockStart = [](const std::string& s, size_t at, bool sjis) {
    size_t i = 0;
    while (i < 64 * (at / 64))
      i += sjis ? (IsShiftJisLead(static_cast<unsigned char>(s[i])) ? 2 : 1) : 1;
    if (!sjis)
      while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    return i;
  };
  // Where the forms stop on s: a block at a time while 128 bytes are left
  // and `need` of room, at the block that holds byte lackAt.
  const auto stopOf = [&blockStart](const std::string& s, bool sjis, size_t lackAt, size_t room, size_t need) {
    size_t at = 0, used = 0;
    for (size_t k = 0; s.size() - 64 * k >= 128 && room - used >= need && lackAt / 64 != k; ++k) {
      const size_t next = blockStart(s, 64 * (k + 1), sjis);
      std::string piece;
      EXPECT_TRUE(ConvertText(s.substr(at, next - at), sjis ? "CP932" : "UTF-8", sjis ? "UTF-8" : "CP932", piece));
      used += piece.size();
      at = next;
    }
    return at;
  };
  uint32_t seed = 5;
  const auto random = [&](size_t bytes, bool withMissing) {
    std::string r;
    while (r.size() < bytes) {
      const std::string& c = each[((seed = seed * 1103515245u + 12345u) >> 8) % each.size()];
      if (withMissing || c != missing) r += c;
    }
    return r;
  };
  std::vector<bool> placed(64), placedUtf8(64);
  // At each byte of a block in Shift-JIS, then in UTF-8, and in each of
  // four blocks in a row.
  for (size_t place = 0; place < 128; ++place) {
    std::string before = random(2000 + 64 * (place / 4 % 4), false), beforeUtf8;
    ASSERT_TRUE(ConvertText(before, "CP932", "UTF-8", beforeUtf8));
    while ((place < 64 ? before : beforeUtf8).size() % 64 != place % 64) {
      before += 'a';
      beforeUtf8 += 'a';
    }
    const std::string sjis = before + missing + random(3000, true);
    std::string utf8;
    ASSERT_TRUE(ConvertText(sjis, "CP932", "UTF-8", utf8));
    placed[before.size() % 64] = placedUtf8[beforeUtf8.size() % 64] = true;
    // A character of four bytes in UTF-8 stops it too: U+10400, whose first
    // three bytes read as three-byte UTF-8 would be U+0410 (0x8440).
    const std::string four = beforeUtf8 + "\xf0\x90\x90\x80" + utf8.substr(beforeUtf8.size());
    constexpr size_t kAll = ~size_t{0};
    for (const TShiftJisBlockForms* f : forms)
      for (const uint32_t lacking : {0u, 0xFFFFFFFFu, text[missingKey]})
        for (const size_t room : {kAll, size_t{1500}}) {
          const bool full = lacking == text[missingKey];
          SCOPED_TRACE(std::to_string(place) + " " + std::to_string(lacking) + " " + std::to_string(room));
          std::vector<uint32_t> t = text;
          t[missingKey] = lacking;
          const auto* p = reinterpret_cast<const unsigned char*>(sjis.data());
          std::string out(2 * sjis.size() + 512, '\0');
          const size_t n = f->Utf8Of(p, p + sjis.size(), out.data(), std::min(room, out.size()), t.data());
          size_t stop = stopOf(sjis, true, full ? kAll : before.size(), room, 256);
          ASSERT_EQ(p - reinterpret_cast<const unsigned char*>(sjis.data()), static_cast<ptrdiff_t>(stop));
          std::string expected;
          ASSERT_TRUE(ConvertText(sjis.substr(0, stop), "CP932", "UTF-8", expected));
          ASSERT_TRUE(out.substr(0, n) == expected);
          p = reinterpret_cast<const unsigned char*>(sjis.data());
          f->PassKnown(p, p + sjis.size(), t.data());
          stop = stopOf(sjis, true, full ? kAll : before.size(), kAll, 0);
          ASSERT_EQ(p - reinterpret_cast<const unsigned char*>(sjis.data()), static_cast<ptrdiff_t>(stop));

          std::vector<uint16_t> c = code;
          c[missingPoint] = lacking == 0 ? 0xFFFF : lacking == 0xFFFFFFFFu ? 0xFFFE : code[missingPoint];
          for (const bool withFour : {false, true}) {
            const std::string& u = withFour ? four : utf8;
            p = reinterpret_cast<const unsigned char*>(u.data());
            out.assign(u.size() + 512, '\0');
            const size_t m =
                f->ShiftJisOf(p, p + u.size(), out.data(), std::min(room, out.size()), c.data(), 0xFFFF, 0xFFFE);
            const size_t at = stopOf(u, false, full && !withFour ? kAll : beforeUtf8.size(), room, 192);
            ASSERT_EQ(p - reinterpret_cast<const unsigned char*>(u.data()), static_cast<ptrdiff_t>(at));
            ASSERT_TRUE(ConvertText(u.substr(0, at), "UTF-8", "CP932", expected));
            ASSERT_TRUE(out.substr(0, m) == expected);
          }
        }
  }
  EXPECT_EQ(std::count(placed.begin(), placed.end(), true), 64);
  EXPECT_EQ(std::count(placedUtf8.begin(), placedUtf8.end(), true), 64);
}

// The text of a payload written in pieces is the text made whole, and
// nothing at all is written of a payload that fails.
TEST(Payload, WrittenInPiecesAsWhole) {
  std::string japanese;  // 日本語 and a halfwidth katakana, past the table's start
  while (japanese.size() < (200 << 10)) japanese += "\x93\xfa\x96\x7b\x8c\xea\xb1 text ";
  const TPayload cases[] = {
      {TPayloadForm::ShiftJis, ""},
      {TPayloadForm::ShiftJis, std::string(300 << 10, 'a')},
      {TPayloadForm::ShiftJis, "\x93\xfa\x96\x7b\x8c\xea"},
      {TPayloadForm::ShiftJis, japanese},
      {TPayloadForm::ShiftJis, japanese + "\x81"},      // a lead byte alone at the end
      {TPayloadForm::ShiftJis, "\x81" + japanese},      // and at the start
      {TPayloadForm::ShiftJis, japanese + "\x85\x40"},  // a code no character has
      {TPayloadForm::Utf8, "\xc3\xa9 \xf0\x9f\x98\x80"},
      {TPayloadForm::Utf8, "ok \xed\xa0\x80"},
  };
  for (const TPayload& p : cases) {
    std::string whole;
    const bool ok = TextOfPayload(p, whole);
    std::string pieces;
    size_t count = 0;
    EXPECT_EQ(WriteTextOfPayload(p, [&](const char* piece, size_t n) {
                pieces.append(piece, n);
                ++count;
              }),
              ok)
        << p.Bytes.size();
    if (ok) {
      EXPECT_TRUE(pieces == whole) << p.Bytes.size();
    } else {
      EXPECT_EQ(count, 0u) << p.Bytes.size();
    }
  }
}

// What counts as UTF-8, ASCII stretches of eight and more included.
TEST(Payload, WellFormedUtf8) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"eight ascii then é, then more ascii", true},
      {"\xc3\xa9 \xe3\x81\x82 \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", true},
      {"\xc0\x80", false},                 // overlong zero
      {"\xc1\xbf", false},                 // overlong ASCII
      {"\xe0\x9f\xbf", false},            // overlong three bytes
      {"\xf0\x8f\xbf\xbf", false},        // overlong four bytes
      {"\xed\xa0\x80", false},            // a surrogate
      {"\xf4\x90\x80\x80", false},        // past U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"12345678\x80", false},             // a lone continuation after a skip
      {"1234567\xe3\x81", false},          // cut at the end
      {"\xe3\x41\x82", false},            // no continuation
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(IsUtf8(text), valid) << testing::ToHex(text);
    // Among ASCII, and across a vector's edge.
    for (const size_t at : {size_t{0}, size_t{29}, size_t{30}, size_t{31}, size_t{32}})
      EXPECT_EQ(IsUtf8(std::string(at, 'a') + text + std::string(40, 'b')), valid) << at << testing::ToHex(text);
  }
}

// Every vector form of the UTF-8 check answers as the portable form: every
// pair of bytes, lead bytes with every second byte and sample ends, at a
// vector's start, its edge and the text's end.
TEST(Payload, EveryUtf8PathAsPortable) {
  std::vector<std::string> sequences;
  const unsigned char ends[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xF5};
  for (int a = 0x80; a < 0x100; ++a)
    for (int b = 0; b < 0x100; ++b) {
      const std::string two{static_cast<char>(a), static_cast<char>(b)};
      sequences.push_back(two);
      if (a < 0xE0) continue;
      for (const unsigned char c : ends) {
        sequences.push_back(two + static_cast<char>(c));
        if (a >= 0xF0)
          for (const unsigned char d : {0x80, 0xBF, 0x41, 0xC2}) sequences.push_back(two + static_cast<char>(c) + static_cast<char>(d));
      }
    }
  for (const TTextPath path : {TTextPath::Sse2, TTextPath::Avx2, TTextPath::Avx512}) {
    if (!TextPathSupported(path)) continue;
    SCOPED_TRACE(TextPathName(path));
    for (const std::string& seq : sequences)
      for (const size_t at : {size_t{0}, size_t{30}, size_t{62}}) {
        for (const size_t after : {size_t{0}, size_t{1}, size_t{40}}) {
          const std::string text = std::string(at, 'x') + seq + std::string(after, 'y');
          ASSERT_EQ(IsUtf8(text, path), IsUtf8(text, TTextPath::Portable)) << at << " " << testing::ToHex(seq);
        }
        // Followed by Japanese, so the next vector is not ASCII.
        const std::string text = std::string(at, 'x') + seq + "\xe6\x97\xa5\xe6\x9c\xac" + std::string(30, 'z');
        ASSERT_EQ(IsUtf8(text, path), IsUtf8(text, TTextPath::Portable)) << at << " " << testing::ToHex(seq);
      }
  }
}

// A UTF-8 payload carries its own tag; recognition does not look at it.
TEST(Payload, TagTravelsWithTheArmour) {
  TTextCipher cipher("master", "");
  for (const auto& text : {std::string("héllo 😀"), std::string("日本語")}) {
    const TPayload p = PayloadOfText(text);
    const std::string armour = cipher.Encrypt(p);
    EXPECT_TRUE(cipher.IsEncrypted(armour));
    const TPayload back = cipher.Decrypt(armour);
    EXPECT_EQ(back.Form, p.Form);
    EXPECT_EQ(back.Bytes, p.Bytes);
    EXPECT_EQ(cipher.EnvelopeTag(), p.Form == TPayloadForm::Utf8 ? "Ruz8" : "Ruzo");
  }
}

// Large armour goes out in pieces that end after a line; together they
// are the armour, line for line.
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
  const std::string packed = PackRuns(text);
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
  const std::string part = cipher.DecryptText(cut);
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
