// The clipboard's road through the transform on 10 MB: Unicode text in (as
// UTF-16, the clipboard's form), armour out, and back to UTF-16; beside it
// the bytes-only transform, to show what the Unicode handling costs.
#include <benchmark/benchmark.h>

#include <string>

#include "store/idlist.h"
#include "store/platform.h"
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

std::string Utf16(const std::string& utf8) {
  std::string wide;
  tavrin::ConvertText(utf8, "UTF-8", "UTF-16LE", wide);
  return wide;
}

tavrin::TPasswdList& Entry() {
  static tavrin::TPasswdList list;
  if (list.Count() == 0) {
    tavrin::TPasswdRec r{};
    r.Name.Set("bench");
    r.MasterKey.Set("bench-master");
    list.Put(r);
    list.FActive = 0;
  }
  return list;
}

void RoundTrip(benchmark::State& state, const std::string& line) {
  const std::string wide = Utf16(TextOf(line));
  tavrin::TPasswdList& list = Entry();
  for (auto _ : state) {
    std::string utf8, back, out;
    tavrin::ConvertText(wide, "UTF-16LE", "UTF-8", utf8);
    const std::string armour = list.EncryptPayload(tavrin::PayloadOfText(utf8));
    if (!list.IsEncrypted(armour)) state.SkipWithError("not recognised");
    tavrin::TextOfPayload(list.DecryptPayload(armour), back);
    tavrin::ConvertText(back, "UTF-8", "UTF-16LE", out);
    if (out != wide) state.SkipWithError("round trip differs");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wide.size() / 2));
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
  tavrin::TPasswdList& list = Entry();
  for (auto _ : state) {
    const std::string armour = list.EncryptText(text);
    if (!list.IsEncrypted(armour) || list.DecryptText(armour) != text) state.SkipWithError("differs");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TransformBytesAscii)->Unit(benchmark::kMillisecond);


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
