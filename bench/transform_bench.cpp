// The clipboard's road through the transform on 10 MB: Unicode text in (as
// UTF-16, the clipboard's form), armour out, and back to UTF-16, with the
// program's own converter; beside it the conversions alone, and the
// transform of the same ASCII text as bytes and through the payload rule,
// to show what the Unicode handling costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypt/crypt.h"
#include "text/armour_in_text.h"
#include "store/passwd_list.h"
#include "text/text_cipher.h"
#include "text/text_payload.h"
#include "text/encodings/utf16_convert.h"
#include "text/workers.h"

namespace {

constexpr size_t kSize = 10u << 20;

// About kSize bytes of UTF-8 text made of the given line.
std::string TextOf(const std::string& line) {
  std::string text;
  text.reserve(kSize + line.size());
  for (int i = 0; text.size() < kSize; ++i) text += std::to_string(i) + " " + line + "\r\n";
  return text;
}

tavrin::TTextCipher& Entry() {
  static tavrin::TTextCipher cipher("bench-master");
  return cipher;
}

constexpr char kAsciiLine[] = "plain ASCII text of a mail, line after line";
constexpr char kJapaneseLine[] = "日本語のテキスト、行ごとに。①～";
constexpr char kUnicodeLine[] = "héllo wörld 😀 Ω ü ① ～ ¥ ™";

// As the program opens armour it recognised: a piece at a time; on the
// road's threads (0: as many as it takes), or on one.
void RoundTrip(benchmark::State& state, const std::string& line, unsigned threads = 0) {
  tavrin::SetRoadThreads(threads);
  const std::u16string wide = tavrin::Utf16OfUtf8(TextOf(line));
  tavrin::TTextCipher& cipher = Entry();
  for (auto _ : state) {
    tavrin::TSecretString back;
    const std::string armour = cipher.Encrypt(tavrin::PayloadOfText(tavrin::Utf8OfUtf16<tavrin::TSecretString>(wide.data(), wide.size())));
    if (!cipher.IsEncrypted(armour)) state.SkipWithError("not recognised");
    tavrin::TextOfPayload(cipher.Open(armour).Payload, back);
    // Compared as bytes at once: the library's compare of 16-bit strings
    // goes a unit at a time, 3 ms of the time measured.
    const std::u16string again = tavrin::Utf16OfUtf8(back);
    if (again.size() != wide.size() || std::memcmp(again.data(), wide.data(), 2 * wide.size()) != 0)
      state.SkipWithError("round trip differs");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wide.size()));
  state.SetLabel("MB/s of characters");
  tavrin::SetRoadThreads(0);
}

// Timed as the user waits (the wall clock): the work is on several threads.
void BM_ClipboardRoundTripAscii(benchmark::State& s) { RoundTrip(s, kAsciiLine); }
void BM_ClipboardRoundTripJapanese(benchmark::State& s) { RoundTrip(s, kJapaneseLine); }
void BM_ClipboardRoundTripUnicode(benchmark::State& s) { RoundTrip(s, kUnicodeLine); }
BENCHMARK(BM_ClipboardRoundTripAscii)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClipboardRoundTripJapanese)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClipboardRoundTripUnicode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RoundTrip, Ascii_one_thread, kAsciiLine, 1u)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RoundTrip, Japanese_one_thread, kJapaneseLine, 1u)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RoundTrip, Unicode_one_thread, kUnicodeLine, 1u)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RoundTrip, Ascii_two_threads, kAsciiLine, 2u)->Unit(benchmark::kMillisecond)->UseRealTime();

// The round trip's two conversions alone, UTF-16 to UTF-8 and back: their
// share of it.
void Convert(benchmark::State& state, const std::string& line) {
  const std::u16string wide = tavrin::Utf16OfUtf8(TextOf(line));
  for (auto _ : state) {
    const std::u16string back = tavrin::Utf16OfUtf8(tavrin::Utf8OfUtf16(wide));
    if (back.size() != wide.size()) state.SkipWithError("conversion differs");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wide.size()));
  state.SetLabel("MB/s of characters");
}

void BM_ClipboardConvertAscii(benchmark::State& s) { Convert(s, kAsciiLine); }
void BM_ClipboardConvertJapanese(benchmark::State& s) { Convert(s, kJapaneseLine); }
void BM_ClipboardConvertUnicode(benchmark::State& s) { Convert(s, kUnicodeLine); }
BENCHMARK(BM_ClipboardConvertAscii)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClipboardConvertJapanese)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClipboardConvertUnicode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The round trip's limit on this machine, beside it in the same run: the
// cipher alone over the text's blocks both ways (48 rounds a block), on one
// thread and on the road's threads, and one copy of the UTF-16 text into
// new memory (what the road writes last).
// 10 MB of blocks and the two engines that take them there and back.
struct TCipherLimit {
  std::vector<uint8_t> Blocks = std::vector<uint8_t>(kSize);
  tavrin::TCrypt Encrypt, Decrypt;
  TCipherLimit() {
    for (size_t i = 0; i < Blocks.size(); ++i) Blocks[i] = static_cast<uint8_t>(i * 31);
    Encrypt.SetKey("bench-master");
    Encrypt.Prepare(tavrin::cmEncrypt);
    Decrypt.SetKey("bench-master");
    Decrypt.Prepare(tavrin::cmDecrypt);
  }
};

void BM_ClipboardLimitCipher(benchmark::State& state) {
  TCipherLimit limit;
  std::vector<uint8_t>& blocks = limit.Blocks;
  tavrin::TCrypt &encrypt = limit.Encrypt, &decrypt = limit.Decrypt;
  for (auto _ : state) {
    encrypt.RunBlocks(blocks.data(), blocks.size() / 8);
    decrypt.RunBlocks(blocks.data(), blocks.size() / 8);
    benchmark::DoNotOptimize(blocks.data());
  }
  if (blocks[1] != 31) state.SkipWithError("cipher round trip differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_ClipboardLimitCipher)->Unit(benchmark::kMillisecond);

void BM_ClipboardLimitCipherThreads(benchmark::State& state) {
  TCipherLimit limit;
  std::vector<uint8_t>& blocks = limit.Blocks;
  const tavrin::TCrypt &encrypt = limit.Encrypt, &decrypt = limit.Decrypt;
  tavrin::TWorkers& workers = tavrin::RoadWorkers();
  const size_t parts = workers.Threads(), count = blocks.size() / 8;
  for (auto _ : state) {
    for (const tavrin::TCrypt* c : {&encrypt, &decrypt})
      workers.Run(parts, [&](size_t i) {
        const size_t from = count * i / parts / 256 * 256, to = i + 1 == parts ? count : count * (i + 1) / parts / 256 * 256;
        c->RunBlocks(blocks.data() + 8 * from, to - from);
      });
    benchmark::DoNotOptimize(blocks.data());
  }
  if (blocks[1] != 31) state.SkipWithError("cipher round trip differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
  state.SetLabel(std::to_string(parts) + " threads");
}
BENCHMARK(BM_ClipboardLimitCipherThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClipboardLimitCopy(benchmark::State& state) {
  const std::u16string wide = tavrin::Utf16OfUtf8(TextOf(kAsciiLine));
  for (auto _ : state) {
    std::u16string copy(wide);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wide.size()));
}
BENCHMARK(BM_ClipboardLimitCopy)->Unit(benchmark::kMillisecond);

// The Japanese text's payload both ways alone, on each path the tables
// take blocks on: to Shift-JIS a piece at a time, as the program seals it,
// and back.
void ShiftJisBothWays(benchmark::State& state, tavrin::TTextPath path, bool back) {
  if (!tavrin::TextPathSupported(path)) {
    state.SkipWithError("not on this CPU");
    return;
  }
  const std::string utf8 = TextOf(kJapaneseLine);
  tavrin::TSecretString sjis, again;
  {
    tavrin::TShiftJisEncoder encoder(utf8.size());
    if (!encoder.Put(utf8) || !encoder.Finish(sjis)) state.SkipWithError("no Shift-JIS");
  }
  for (auto _ : state) {
    if (back) {
      if (!tavrin::TextOfShiftJisByTable(sjis, again, path) || again.size() != utf8.size())
        state.SkipWithError("differs");
    } else {
      tavrin::TShiftJisEncoder encoder(utf8.size(), path);
      if (!encoder.Put(utf8) || !encoder.Finish(again) || again.size() != sjis.size()) state.SkipWithError("differs");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(utf8.size()));
  state.SetLabel("MB/s of UTF-8");
}
BENCHMARK_CAPTURE(ShiftJisBothWays, to_portable, tavrin::TTextPath::Portable, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ShiftJisBothWays, to_avx2, tavrin::TTextPath::Avx2, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ShiftJisBothWays, back_portable, tavrin::TTextPath::Portable, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ShiftJisBothWays, back_avx2, tavrin::TTextPath::Avx2, true)->Unit(benchmark::kMillisecond);

// The same ASCII text as bytes, without any conversion: the transform alone.
void BM_TransformBytesAscii(benchmark::State& state) {
  const std::string text = TextOf(kAsciiLine);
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
  const std::string text = TextOf(kAsciiLine);
  tavrin::TTextCipher& cipher = Entry();
  for (auto _ : state) {
    const std::string armour = cipher.Encrypt(tavrin::PayloadOfText(text));
    tavrin::TSecretString back;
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
  const std::u16string wide = tavrin::Utf16OfUtf8(NoArmourText(TKind::Mail));
  tavrin::TTextCipher& cipher = Entry();
  for (auto _ : state) {
    const std::string utf8 = tavrin::Utf8OfUtf16(wide);
    if (cipher.IsEncrypted(utf8)) state.SkipWithError("taken for armour");
    if (search && !tavrin::FindArmour(utf8, cipher).empty()) state.SkipWithError("armour found");
    benchmark::DoNotOptimize(tavrin::Utf16OfUtf8(cipher.Encrypt(tavrin::PayloadOfText(utf8))));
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
