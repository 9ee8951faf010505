// Block throughput of the engine against OpenSSL's DES-EDE3 in ECB with three
// equal key schedules (the same 48 rounds per block): Run (the path the CPU
// was given), each width of the sliced kernel the CPU runs, one block at a
// time; and armour speed. Prints every path's ratio to OpenSSL at the end.
// Built without OpenSSL (the Windows builds), it prints the ratios between
// paths only.
#include <benchmark/benchmark.h>
#ifdef TAVRIN_WITH_OPENSSL
#include <openssl/des.h>
#endif

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "crypt/crypt.h"
#include "crypt/des_core.h"

namespace {

// Bytes handled per iteration, a multiple of the 8-byte block: 131072 blocks.
constexpr int32_t kMiB = 1 << 20;

// Leaves the engine keyed for encryption with a full buffer. Space is reserved before the buffer
// is written. The benchmarks call this ahead of their timed loops, so key setup and filling are
// not measured.
void PrepareEngine(tavrin::TCrypt& c) {
  c.SetKey("bench-key-12");
  c.Prepare(tavrin::cmEncrypt);
  c.Reserve(kMiB);
  for (int32_t i = 0; i < kMiB; ++i) c.FBuffer[i] = static_cast<uint8_t>(i * 31);
  c.FDataLen = kMiB;
}

void BM_Run(benchmark::State& state) {
  tavrin::TCrypt c;
  PrepareEngine(c);
  for (auto _ : state) benchmark::DoNotOptimize(c.Run(true));
  state.SetBytesProcessed(state.iterations() * kMiB);
}
BENCHMARK(BM_Run)->Unit(benchmark::kMillisecond);

// Takes the path as an argument because main registers one benchmark for each path this CPU
// supports, which is known only at run time.
void BM_SlicedPath(benchmark::State& state, tavrin::des::TSlicePath path) {
  tavrin::TCrypt c;
  PrepareEngine(c);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        tavrin::des::ProcessBlocksSliced(c.FBuffer.get(), kMiB / 8, c.FExpand, c.FSubKeys, path));
  state.SetBytesProcessed(state.iterations() * kMiB);
}

// Makes 131072 separate calls per iteration, so the cost of the call itself is part of the figure.
void BM_ProcessBlock(benchmark::State& state) {
  tavrin::TCrypt c;
  PrepareEngine(c);
  for (auto _ : state)
    for (int32_t i = 0; i < kMiB; i += 8) c.ProcessBlock(c.FBuffer.get() + i);
  state.SetBytesProcessed(state.iterations() * kMiB);
}
BENCHMARK(BM_ProcessBlock)->Unit(benchmark::kMillisecond);

#ifdef TAVRIN_WITH_OPENSSL
void BM_OpenSslDesEde3(benchmark::State& state) {
  DES_cblock key = {0x62, 0x65, 0x6E, 0x63, 0x68, 0x2D, 0x6B, 0x65};
  DES_key_schedule ks;
  // The unchecked form accepts a key whatever its parity bits are.
  DES_set_key_unchecked(&key, &ks);
  std::vector<uint8_t> buf(kMiB);
  for (int32_t i = 0; i < kMiB; ++i) buf[i] = static_cast<uint8_t>(i * 31);
  for (auto _ : state) {
    for (int32_t i = 0; i < kMiB; i += 8) {
      auto* block = reinterpret_cast<DES_cblock*>(&buf[i]);
      // Works in place, so each iteration encrypts the output of the one before. With one schedule
      // used three times the result equals single DES, but the work is still that of all three
      // passes.
      DES_ecb3_encrypt(block, block, &ks, &ks, &ks, DES_ENCRYPT);
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kMiB);
}
BENCHMARK(BM_OpenSslDesEde3)->Unit(benchmark::kMillisecond);
#endif

void BM_Encode(benchmark::State& state) {
  tavrin::TCrypt c;
  PrepareEngine(c);
  std::string text;
  for (auto _ : state) {
    // Set again before each call so that every iteration starts from a full buffer length.
    c.FDataLen = kMiB;
    c.Encode(kMiB, text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * kMiB);
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
  tavrin::TCrypt c;
  PrepareEngine(c);
  std::string text;
  // The armour is made once, outside the timing. The rate below counts decoded bytes, not the
  // longer armour text.
  c.Encode(kMiB, text);
  for (auto _ : state) benchmark::DoNotOptimize(c.Decode(text));
  state.SetBytesProcessed(state.iterations() * kMiB);
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's bytes per second for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // With --benchmark_repetitions, the median of the repetitions: one slow
  // moment of a shared machine then moves no ratio.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      // Runs without a byte rate have nothing to compare and are left out of the ratios.
      if (it == run.counters.end()) continue;
      // run_name carries no suffix for the aggregate, so a median and its single repetitions share
      // one key.
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = it->second.value;
      } else {
        // Repetitions overwrite one another, so the last one stays; it is used only when there is
        // no median.
        rates_[name] = it->second.value;
      }
    }
    // Passes the runs on, so the usual console table is still printed.
    ConsoleReporter::ReportRuns(runs);
  }
  // Returns 0 for a benchmark that did not run, whether filtered out, unsupported by the CPU or
  // not built in; callers test for that before dividing.
  double Rate(const std::string& name) const {
    auto it = medians_.find(name);
    if (it != medians_.end()) return it->second;
    it = rates_.find(name);
    return it == rates_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> rates_, medians_;
};

}  // namespace

int main(int argc, char** argv) {
  using tavrin::des::TSlicePath;
  const TSlicePath paths[] = {TSlicePath::Portable, TSlicePath::Sse2, TSlicePath::Avx2,
                              TSlicePath::Avx512};
  // Registration has to be finished before RunSpecifiedBenchmarks. A path left out here has no
  // rate later and so gets no closing line.
  for (TSlicePath p : paths)
    if (tavrin::des::SlicePathSupported(p))
      benchmark::RegisterBenchmark((std::string("BM_Sliced/") + tavrin::des::SlicePathName(p)).c_str(),
                                   BM_SlicedPath, p)
          ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("Run uses the %s path, chosen for this CPU (%zu-bit build).\n",
              tavrin::des::SlicePathName(tavrin::des::BestSlicePath()), sizeof(void*) * 8);
  const double peer = reporter.Rate("BM_OpenSslDesEde3");
  const double portable = reporter.Rate(std::string("BM_Sliced/") + tavrin::des::SlicePathName(TSlicePath::Portable));
  // Prints one closing line, or none without a rate, and leaves out a ratio whose base was not
  // measured. At 400e6 bytes per second against a peer of 100e6 it shows 400.0 MB/s and 4.00x; MB
  // here means 1e6 bytes, not kMiB.
  auto line = [&](const std::string& label, const std::string& name) {
    const double rate = reporter.Rate(name);
    if (rate <= 0) return;
    std::printf("%-24s %8.1f MB/s", label.c_str(), rate / 1e6);
    if (peer > 0) std::printf("   %5.2fx OpenSSL DES-EDE3", rate / peer);
    if (portable > 0) std::printf("   %5.2fx portable", rate / portable);
    std::printf("\n");
  };
  line("Run", "BM_Run");
  for (TSlicePath p : paths)
    line(tavrin::des::SlicePathName(p), std::string("BM_Sliced/") + tavrin::des::SlicePathName(p));
  line("ProcessBlock", "BM_ProcessBlock");
  line("OpenSSL DES-EDE3", "BM_OpenSslDesEde3");
  const double sse2 = reporter.Rate(std::string("BM_Sliced/") + tavrin::des::SlicePathName(TSlicePath::Sse2));
  const double avx2 = reporter.Rate(std::string("BM_Sliced/") + tavrin::des::SlicePathName(TSlicePath::Avx2));
  // Needs both rates, as a filter or the CPU may have left either out.
  if (sse2 > 0 && avx2 > 0) std::printf("AVX2 path / SSE2 path: %.2fx\n", avx2 / sse2);
  benchmark::Shutdown();
  return 0;
}
