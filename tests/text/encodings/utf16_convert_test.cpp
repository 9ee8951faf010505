// The UTF-8 <-> UTF-16 converter: known answers, what it refuses, and each
// vector path held to the portable form.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "text/text_payload.h"
#include "text/encodings/utf16_convert.h"
#include "text/workers.h"

#ifdef _WIN32
#include <windows.h>

#include "system/utf16.h"
#endif

namespace tavrin {
namespace {

std::vector<TTextPath> SupportedPaths() {
  std::vector<TTextPath> paths;
  for (const TTextPath p : {TTextPath::Portable, TTextPath::Sse2, TTextPath::Avx2, TTextPath::Avx512})
    if (TextPathSupported(p)) paths.push_back(p);
  return paths;
}

struct TKnown {
  const char* Name;
  std::string Utf8;
  std::u16string Utf16;
};

// Hand-encoded from the code points.
const TKnown kKnown[] = {
    {"empty", "", u""},
    {"U+0000", std::string(1, '\0'), std::u16string(1, u'\0')},
    {"ASCII ends", "\x01\x7F", {0x0001, 0x007F}},
    {"U+0080", "\xC2\x80", {0x0080}},
    {"U+00E9", "\xC3\xA9", {0x00E9}},
    {"U+07FF", "\xDF\xBF", {0x07FF}},
    {"U+0800", "\xE0\xA0\x80", {0x0800}},
    {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", {0x65E5, 0x672C, 0x8A9E}},
    {"U+D7FF", "\xED\x9F\xBF", {0xD7FF}},
    {"U+E000", "\xEE\x80\x80", {0xE000}},
    {"U+FFFF", "\xEF\xBF\xBF", {0xFFFF}},
    {"U+10000", "\xF0\x90\x80\x80", {0xD800, 0xDC00}},
    {"U+1F600", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
    {"mixed", "a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80z", {0x0061, 0x00E9, 0x3042, 0xD83D, 0xDE00, 0x007A}},
    // Just past a short string's own room, where the library may make more.
    {"ten letters", "abcdefghij", u"abcdefghij"},
    {"twenty letters", "abcdefghijklmnopqrst", u"abcdefghijklmnopqrst"},
};

struct TBad8 {
  const char* Name;
  std::string Utf8;
};

const TBad8 kNotUtf8[] = {
    {"overlong 2 (C0)", "\xC0\xAF"},
    {"overlong 2 (C1)", "\xC1\xBF"},
    {"overlong 3", "\xE0\x80\x80"},
    {"overlong 3, highest", "\xE0\x9F\xBF"},
    {"overlong 4", "\xF0\x80\x80\x80"},
    {"overlong 4, highest", "\xF0\x8F\xBF\xBF"},
    {"high surrogate", "\xED\xA0\x80"},
    {"low surrogate", "\xED\xBF\xBF"},
    {"surrogate pair as two", "\xED\xA0\xBD\xED\xB8\x80"},
    {"past U+10FFFF", "\xF4\x90\x80\x80"},
    {"lead F5", "\xF5\x80\x80\x80"},
    {"lead F8", "\xF8\x88\x80\x80\x80"},
    {"byte FE", "\xFE"},
    {"byte FF", "\xFF"},
    {"cut 2", "\xC3"},
    {"cut 3 after 1", "\xE6"},
    {"cut 3 after 2", "\xE6\x97"},
    {"cut 4 after 3", "\xF0\x9F\x98"},
    {"stray continuation", "\x80"},
    {"stray continuation BF", "\xBF"},
    {"one continuation too many", "\xC3\xA9\xA9"},
    {"2 then ASCII", "\xC3\x41"},
    {"3 then ASCII", "\xE6\x97\x41"},
    {"4 then ASCII", "\xF0\x9F\x41\x80"},
    {"3 then a lead", "\xE6\xE6\x97\xA5"},
    // A lead and its continuation bytes with a whole vector of ASCII between.
    {"lead, ASCII, then its continuation", "\xF0\x9F" + std::string(32, 'a') + "\x98\x80"},
};

struct TBad16 {
  const char* Name;
  std::u16string Utf16;
};

const TBad16 kLoneSurrogates[] = {
    {"high alone", {0xD800}},
    {"high alone, last", {0xDBFF}},
    {"low alone", {0xDC00}},
    {"low alone, last", {0xDFFF}},
    {"high at the end", {0x0041, 0xD83D}},
    {"high then ASCII", {0xD83D, 0x0041}},
    {"high then BMP", {0xD83D, 0x3042}},
    {"low then high", {0xDE00, 0xD83D}},
    {"two lows", {0xDC00, 0xDFFF}},
    {"two highs", {0xD83D, 0xD83D, 0xDE00}},
    {"pair then low", {0xD83D, 0xDE00, 0xDE00}},
    // Halves of a pair with a whole vector of ASCII between them.
    {"high, ASCII, then low", u"\xD83D" + std::u16string(32, u'a') + u"\xDE00"},
};

// What a conversion gave: its text, or the error's message.
template <class F>
std::u16string Outcome(F convert) {
  try {
    std::u16string text = u"ok ";
    for (const auto c : convert()) text += static_cast<char16_t>(static_cast<std::make_unsigned_t<decltype(c)>>(c));
    return text;
  } catch (const ETextEncoding& e) {
    const std::string what = e.what();
    return u"error " + std::u16string(what.begin(), what.end());
  }
}

TEST(Utf16Convert, KnownAnswersOnEveryPath) {
  for (const TTextPath path : SupportedPaths()) {
    SCOPED_TRACE(TextPathName(path));
    for (const TKnown& k : kKnown) {
      SCOPED_TRACE(k.Name);
      EXPECT_EQ(Utf16OfUtf8(k.Utf8, path), k.Utf16);
      EXPECT_EQ(Utf8OfUtf16(k.Utf16, path), k.Utf8);
    }
  }
  EXPECT_EQ(Utf16OfUtf8(kKnown[7].Utf8), kKnown[7].Utf16);  // the path chosen for this CPU
  EXPECT_EQ(Utf8OfUtf16(kKnown[7].Utf16), kKnown[7].Utf8);
}

TEST(Utf16Convert, RefusesWhatIsNotUtf8OnEveryPath) {
  for (const TTextPath path : SupportedPaths()) {
    SCOPED_TRACE(TextPathName(path));
    for (const TBad8& b : kNotUtf8) {
      SCOPED_TRACE(b.Name);
      for (const std::string& text : {b.Utf8, "ok " + b.Utf8 + " ok"})
        EXPECT_EQ(Outcome([&] { return Utf16OfUtf8(text, path); }), u"error not valid UTF-8");
    }
  }
}

TEST(Utf16Convert, RefusesLoneSurrogatesOnEveryPath) {
  for (const TTextPath path : SupportedPaths()) {
    SCOPED_TRACE(TextPathName(path));
    for (const TBad16& b : kLoneSurrogates) {
      SCOPED_TRACE(b.Name);
      for (const std::u16string& text : {b.Utf16, u"ok " + b.Utf16 + u" ok"})
        EXPECT_EQ(Outcome([&] { return Utf8OfUtf16(text, path); }), u"error not valid UTF-16 (a lone surrogate)");
    }
  }
}

// Into memory of the caller's: exactly the units asked for, the same text,
// and the same refusal.
TEST(Utf16Convert, IntoTheCallersMemory) {
  for (const TKnown& k : kKnown) {
    SCOPED_TRACE(k.Name);
    std::vector<char16_t> room;
    Utf16OfUtf8Into<char16_t>(k.Utf8, [&](size_t n) {
      room.assign(n, u'#');
      return room.data();
    });
    EXPECT_EQ(std::u16string(room.begin(), room.end()), k.Utf16);
  }
  for (const TBad8& b : kNotUtf8) {
    SCOPED_TRACE(b.Name);
    std::vector<char16_t> room;
    EXPECT_THROW(Utf16OfUtf8Into<char16_t>("ok " + b.Utf8, [&](size_t n) {
      room.resize(n);
      return room.data();
    }),
                 ETextEncoding);
  }
}

// Each vector path gives what the portable one gives, both ways.
void ExpectEveryPathAsPortable(const std::vector<std::string>& texts8, const std::vector<std::u16string>& texts16) {
  for (const TTextPath path : SupportedPaths()) {
    if (path == TTextPath::Portable) continue;
    SCOPED_TRACE(TextPathName(path));
    for (const std::string& t : texts8) {
      // No terminator after the text: a read past its end shows under ASan.
      const std::vector<char> exact(t.begin(), t.end());
      const std::string_view text(exact.data(), exact.size());
      ASSERT_EQ(Outcome([&] { return Utf16OfUtf8(text, path); }),
                Outcome([&] { return Utf16OfUtf8(text, TTextPath::Portable); }))
          << testing::PrintToString(t);
    }
    for (const std::u16string& t : texts16) {
      const std::vector<char16_t> exact(t.begin(), t.end());
      ASSERT_EQ(Outcome([&] { return Utf8OfUtf16(exact.data(), exact.size(), path); }),
                Outcome([&] { return Utf8OfUtf16(exact.data(), exact.size(), TTextPath::Portable); }))
          << "length " << t.size();
    }
  }
}

// Each known sequence and each error at every position of a background of
// one kind of character, with text after it or not, so that it falls in
// every lane and across every vector's edge; each path as the portable one.
TEST(Utf16Convert, EveryPathAsPortableAtEveryPosition) {
  const std::vector<std::string> fills = {"a", "\xC3\xA9", "\xE3\x81\x82", "\xF0\x9F\x98\x80"};
  std::vector<std::string> pieces8;
  std::vector<std::u16string> pieces16;
  for (const TKnown& k : kKnown) pieces8.push_back(k.Utf8), pieces16.push_back(k.Utf16);
  for (const TBad8& b : kNotUtf8) pieces8.push_back(b.Utf8);
  for (const TBad16& b : kLoneSurrogates) pieces16.push_back(b.Utf16);

  std::vector<std::string> texts8;
  std::vector<std::u16string> texts16;
  for (const std::string& fill : fills) {
    const std::u16string fill16 = Utf16OfUtf8(fill, TTextPath::Portable);
    for (const size_t after : {0, 1, 70}) {
      std::string tail8;
      std::u16string tail16;
      for (size_t r = 0; r < after; ++r) tail8 += fill, tail16 += fill16;
      std::string head8;
      std::u16string head16;
      for (size_t before = 0; before <= 140; ++before, head8 += fill, head16 += fill16) {
        for (const std::string& p : pieces8) texts8.push_back(head8 + p + tail8);
        for (const std::u16string& p : pieces16) texts16.push_back(head16 + p + tail16);
      }
    }
  }
  ExpectEveryPathAsPortable(texts8, texts16);
}

// Text of every sequence length mixed at random, so that the leads of
// each length fall on every byte of a vector and claim bytes past its
// steps; half of it spoilt in one byte (replaced, dropped, or a byte put
// in), which the vector forms must refuse where the portable one does.
TEST(Utf16Convert, EveryPathAsPortableOnMixedText) {
  std::mt19937 random(30);
  std::vector<std::string> pieces8;
  for (const TKnown& k : kKnown)
    if (!k.Utf8.empty()) pieces8.push_back(k.Utf8);
  const std::vector<uint8_t> spoilers = {0x00, 0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                         0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFF};
  std::vector<std::string> texts8;
  std::vector<std::u16string> texts16;
  for (int t = 0; t < 4000; ++t) {
    std::string text;
    const size_t count = random() % 60;
    // Now and then a run of ASCII, for the widest steps.
    for (size_t k = 0; k < count; ++k)
      text += random() % 8 == 0 ? std::string(random() % 40, 'x') : pieces8[random() % pieces8.size()];
    texts16.push_back(Utf16OfUtf8(text, TTextPath::Portable));
    if (t % 2 == 1 && !text.empty()) {
      const size_t at = random() % text.size();
      const char spoiler = static_cast<char>(spoilers[random() % spoilers.size()]);
      switch (random() % 3) {
        case 0: text[at] = spoiler; break;
        case 1: text.erase(at, 1); break;
        default: text.insert(at, 1, spoiler);
      }
      // A unit spoilt the same way: a lone half of a pair, or a half put in.
      std::u16string& wide = texts16.back();
      const size_t w = random() % wide.size();
      const char16_t spoilers16[] = {0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x0041, 0x3042};
      if (random() % 2) wide[w] = spoilers16[random() % 6];
      else wide.insert(w, 1, spoilers16[random() % 4]);
    }
    texts8.push_back(text);
  }
  ExpectEveryPathAsPortable(texts8, texts16);
}

// A large text is converted in parts, one for each thread: the same text
// and the same refusals whatever their number, with a sequence or a pair
// cut, or a stray byte, just where a part would end.
TEST(Utf16Convert, LargeTextInPartsAsWhole) {
  std::mt19937 random(31);
  std::string text8;
  while (text8.size() < (1u << 20) + 4096) text8 += kKnown[random() % std::size(kKnown)].Utf8;
  const std::u16string text16 = Utf16OfUtf8(text8, TTextPath::Portable);
  struct TCase {
    std::string Utf8;
    std::u16string Utf16;
  };
  std::vector<TCase> cases = {{text8, text16}};
  for (const unsigned parts : {2u, 3u, 7u})
    for (size_t i = 1; i < parts; ++i)
      for (const size_t past : {0, 1, 2, 3}) {
        TCase c{text8, text16};
        const size_t at8 = text8.size() / parts * i + past, at16 = text16.size() / parts * i + past;
        c.Utf8[at8] = static_cast<char>(past % 2 ? 0x80 : 0xF0);
        c.Utf16[at16] = past % 2 ? 0xDC00 : 0xD800;
        cases.push_back(c);
      }
  for (size_t k = 0; k < cases.size(); ++k) {
    SetRoadThreads(1);
    const std::u16string to16 = Outcome([&] { return Utf16OfUtf8(cases[k].Utf8); });
    const std::u16string to8 = Outcome([&] { return Utf8OfUtf16(cases[k].Utf16); });
    if (k == 0) {
      ASSERT_EQ(to16, u"ok " + text16);
    }
    for (const unsigned threads : {2u, 3u, 7u}) {
      SCOPED_TRACE("case " + std::to_string(k) + ", threads " + std::to_string(threads));
      SetRoadThreads(threads);
      EXPECT_EQ(Outcome([&] { return Utf16OfUtf8(cases[k].Utf8); }), to16);
      EXPECT_EQ(Outcome([&] { return Utf8OfUtf16(cases[k].Utf16); }), to8);
      std::u16string into;
      EXPECT_EQ(Outcome([&] {
                  Utf16OfUtf8Into<char16_t>(cases[k].Utf8, [&](size_t n) {
                    into.resize(n);
                    return into.data();
                  });
                  return into;
                }),
                to16);
    }
  }
  SetRoadThreads(0);
}

#ifdef _WIN32
// Windows' own converters, as the program called them before, on the same
// tables: the same units, and the same refusals.
std::wstring SystemWide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  if (n <= 0) return L"refused";
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

std::string SystemUtf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  if (n <= 0) return "refused";
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), s.data(), n,
                      nullptr, nullptr);
  return s;
}

std::wstring OursWide(const std::string& utf8) {
  try {
    return WideOfUtf8(utf8);
  } catch (const ETextEncoding&) {
    return L"refused";
  }
}

std::string OursUtf8(const std::wstring& wide) {
  try {
    return Utf8OfWide(wide);
  } catch (const ETextEncoding&) {
    return "refused";
  }
}

std::wstring Wide(const std::u16string& s) { return {s.begin(), s.end()}; }

TEST(Utf16Convert, AsWindowsConverts) {
  for (const TKnown& k : kKnown) {
    SCOPED_TRACE(k.Name);
    EXPECT_EQ(OursWide(k.Utf8), SystemWide(k.Utf8));
    EXPECT_EQ(OursUtf8(Wide(k.Utf16)), SystemUtf8(Wide(k.Utf16)));
  }
  for (const TBad8& b : kNotUtf8) {
    SCOPED_TRACE(b.Name);
    EXPECT_EQ(OursWide(b.Utf8), SystemWide(b.Utf8));
  }
  for (const TBad16& b : kLoneSurrogates) {
    SCOPED_TRACE(b.Name);
    EXPECT_EQ(OursUtf8(Wide(b.Utf16)), SystemUtf8(Wide(b.Utf16)));
  }
}
#endif

}  // namespace
}  // namespace tavrin
