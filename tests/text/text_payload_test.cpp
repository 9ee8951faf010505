// The payload rule: the form each kind of text takes, Shift-JIS the same on
// every system, large texts in parts as whole, every UTF-8 path as the
// portable one.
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
    TSecretString back;
    EXPECT_TRUE(TextOfPayload(p, back));
    EXPECT_EQ(back, k.utf8);
  }
  EXPECT_THROW(PayloadOfText("bad \xff byte"), ETextEncoding);
  TSecretString out;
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
    TSecretString text;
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
  std::string expected;
  TSecretString back;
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
    auto inPieces = [path](const std::string& utf8, size_t piece, TSecretString& sjis) {
      TShiftJisEncoder encoder(utf8.size(), path);
      for (size_t at = 0; at < utf8.size(); at += piece)
        if (!encoder.Put(std::string_view(utf8).substr(at, piece))) return false;
      return encoder.Finish(sjis);
    };
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{4096}, text.size()}) {
      SCOPED_TRACE(std::string(TextPathName(path)) + " piece " + std::to_string(piece));
      TSecretString sjis;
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
      TSecretString kept = "kept";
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
  TSecretString wide;  // new, so that it grows as it goes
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
    TSecretString utf8;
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
    TSecretString inPlace = text, back;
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
    TSecretString whole;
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

}  // namespace
}  // namespace tavrin
