// The clipboard's road through the transform on 10 MB: Unicode text in (as
// UTF-16, the clipboard's form), armour out, and back to UTF-16; beside it
// the transform of the same ASCII text as bytes and through the payload
// rule, to show what the Unicode handling costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "store/armour_in_text.h"
#include "store/passwd_list.h"
#include "store/text_cipher.h"
#include "store/text_payload.h"

namespace {

constexpr size_t kSize = 10u << 20;

// About kSize bytes of UTF-8 text made of the given line.
std::string TextOf(const std::string& line) {
  std::string text;
  text.reserve(kSize + line.size());
  for (int i = 0; text.size() < kSize; ++i) text += std::to_string(i) + " " + line + "\r\n";
  return text;
}

// UTF-8 <-> UTF-16 as Windows converts the clipboard's text (iconv's
// general converter would be most of the time measured here).
std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    int n;
    if (c < 0x80) cp = c, n = 1;
    else if (c < 0xE0) cp = c & 0x1F, n = 2;
    else if (c < 0xF0) cp = c & 0x0F, n = 3;
    else cp = c & 0x07, n = 4;
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<size_t>(n);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf8(const std::u16string& wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = wide[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < wide.size())
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[++i] - 0xDC00);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

tavrin::TTextCipher& Entry() {
  static tavrin::TTextCipher cipher("bench-master");
  return cipher;
}

void RoundTrip(benchmark::State& state, const std::string& line) {
  const std::u16string wide = Utf16(TextOf(line));
  tavrin::TTextCipher& cipher = Entry();
  for (auto _ : state) {
    std::string back;
    const std::string armour = cipher.Encrypt(tavrin::PayloadOfText(Utf8(wide)));
    if (!cipher.IsEncrypted(armour)) state.SkipWithError("not recognised");
    tavrin::TextOfPayload(cipher.Decrypt(armour), back);
    if (Utf16(back) != wide) state.SkipWithError("round trip differs");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wide.size()));
  state.SetLabel("MB/s of characters");
}

void BM_ClipboardRoundTripAscii(benchmark::State& s) { RoundTrip(s, "plain ASCII text of a mail, line after line"); }
void BM_ClipboardRoundTripJapanese(benchmark::State& s) { RoundTrip(s, "日本語のテキスト、行ごとに。①～"); }
void BM_ClipboardRoundTripUnicode(benchmark::State& s) { RoundTrip(s, "héllo wörld 😀 Ω ü ① ～ ¥ ™"); }
BENCHMARK(BM_ClipboardRoundTripAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipboardRoundTripJapanese)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipboardRoundTripUnicode)->Unit(benchmark::kMillisecond);

// The same ASCII text as bytes, without any conversion: the transform alone.
void BM_TransformBytesAscii(benchmark::State& state) {
  const std::string text = TextOf("plain ASCII text of a mail, line after line");
  tavrin::TTextCipher& cipher = Entry();
  for (auto _ : state) {
    const std::string armour = cipher.Encrypt(text);
    if (!cipher.IsEncrypted(armour) || cipher.DecryptText(armour) != text) state.SkipWithError("differs");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TransformBytesAscii)->Unit(benchmark::kMillisecond);

// The same through the payload rule: its cost for ASCII text.
void BM_TransformPayloadAscii(benchmark::State& state) {
  const std::string text = TextOf("plain ASCII text of a mail, line after line");
  tavrin::TTextCipher& cipher = Entry();
  for (auto _ : state) {
    const std::string armour = cipher.Encrypt(tavrin::PayloadOfText(text));
    std::string back;
    if (!cipher.IsEncrypted(armour) || !tavrin::TextOfPayload(cipher.Decrypt(armour), back) || back != text)
      state.SkipWithError("differs");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TransformPayloadAscii)->Unit(benchmark::kMillisecond);


// A text with no armour on the clipboard's road: the whole-text check and
// the seal, as before, and the same with the search for armour among its
// lines in between; beside them the search alone. Texts of about 10 MB.
enum class TKind { Mail, QuotedMail, Base64Lines, OneLetterLine, HashParagraphs };

std::string NoArmourText(TKind kind) {
  std::string text;
  text.reserve(kSize + 128);
  std::string letters;  // base64 letters, not armour under any key here
  for (int i = 0; letters.size() < 96; ++i) letters += "QmFzZTY0IGxldHRlcnMgb25seQ"[i % 26];
  switch (kind) {
    case TKind::Mail: return TextOf("plain ASCII text of a mail, line after line");
    case TKind::QuotedMail:
      for (int i = 0; text.size() < kSize; ++i) text += "> " + std::to_string(i) + " quoted text of a mail, line after line\r\n";
      return text;
    case TKind::Base64Lines:
      while (text.size() < kSize) text += letters.substr(0, 76) + "\r\n";
      return text;
    case TKind::OneLetterLine:
      while (text.size() < kSize) text += letters;
      return text;
    case TKind::HashParagraphs:  // a run of letters to try on every other line
      for (int i = 0; text.size() < kSize; ++i) {
        char hex[48];
        std::snprintf(hex, sizeof hex, "%08x%08x%08x%08x%08x\n\n", i * 2654435761u, i * 40503u, ~i * 2246822519u,
                      i ^ 0x9E3779B9u, i * 3266489917u);
        text += hex;
      }
      return text;
  }
  return text;
}

void SealRoad(benchmark::State& state, TKind kind, bool search) {
  const std::string text = NoArmourText(kind);
  tavrin::TTextCipher& cipher = Entry();
  for (auto _ : state) {
    if (cipher.IsEncrypted(text)) state.SkipWithError("taken for armour");
    if (search && !tavrin::FindArmour(text, cipher).empty()) state.SkipWithError("armour found");
    benchmark::DoNotOptimize(cipher.Encrypt(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// The program's whole road for a copied mail: UTF-16 in, the payload rule,
// the checks, the seal, and the armour back as UTF-16.
void ClipboardSealRoad(benchmark::State& state, bool search) {
  const std::u16string wide = Utf16(NoArmourText(TKind::Mail));
  tavrin::TTextCipher& cipher = Entry();
  for (auto _ : state) {
    const std::string utf8 = Utf8(wide);
    if (cipher.IsEncrypted(utf8)) state.SkipWithError("taken for armour");
    if (search && !tavrin::FindArmour(utf8, cipher).empty()) state.SkipWithError("armour found");
    benchmark::DoNotOptimize(Utf16(cipher.Encrypt(tavrin::PayloadOfText(utf8))));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wide.size()));
}
BENCHMARK_CAPTURE(ClipboardSealRoad, today, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ClipboardSealRoad, search, true)->Unit(benchmark::kMillisecond);

void FindArmourAlone(benchmark::State& state, TKind kind) {
  const std::string text = NoArmourText(kind);
  tavrin::TTextCipher& cipher = Entry();
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::FindArmour(text, cipher).size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

#define TAVRIN_SEAL_ROADS(kind)                                                                   \
  BENCHMARK_CAPTURE(SealRoad, kind##_today, TKind::kind, false)->Unit(benchmark::kMillisecond);   \
  BENCHMARK_CAPTURE(SealRoad, kind##_search, TKind::kind, true)->Unit(benchmark::kMillisecond);   \
  BENCHMARK_CAPTURE(FindArmourAlone, kind, TKind::kind)->Unit(benchmark::kMillisecond)
TAVRIN_SEAL_ROADS(Mail);
TAVRIN_SEAL_ROADS(QuotedMail);
TAVRIN_SEAL_ROADS(Base64Lines);
TAVRIN_SEAL_ROADS(OneLetterLine);
TAVRIN_SEAL_ROADS(HashParagraphs);

}  // namespace

namespace {

// Loading a 1 MiB store file (20,560 entries).
void BM_LoadStore1MiB(benchmark::State& state) {
  const std::string path = "/tmp/tavrin-bench-store.dat";
  {
    tavrin::TPasswdList list;
    for (int i = 0; list.Count() * 51 < (1 << 20); ++i) {
      tavrin::TPasswdRec r{};
      r.Name.Set("entry-" + std::to_string(i));
      r.MasterKey.Set("key-" + std::to_string(i));
      list.Put(r);
    }
    list.SaveToFile(path);
  }
  for (auto _ : state) {
    tavrin::TPasswdList list;
    list.LoadFromFile(path);
    benchmark::DoNotOptimize(list.Count());
  }
}
BENCHMARK(BM_LoadStore1MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
