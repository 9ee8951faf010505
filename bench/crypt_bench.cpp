// Block throughput of the engine against OpenSSL's DES-EDE3 in ECB with three
// equal key schedules (the same 48 rounds per block), and armour speed.
// Prints the ratio of Run's throughput to OpenSSL's at the end.
#include <benchmark/benchmark.h>
#include <openssl/des.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "crypt/crypt.h"

namespace {

constexpr int32_t kMiB = 1 << 20;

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

void BM_ProcessBlock(benchmark::State& state) {
  tavrin::TCrypt c;
  PrepareEngine(c);
  for (auto _ : state)
    for (int32_t i = 0; i < kMiB; i += 8) c.ProcessBlock(c.FBuffer.get() + i);
  state.SetBytesProcessed(state.iterations() * kMiB);
}
BENCHMARK(BM_ProcessBlock)->Unit(benchmark::kMillisecond);

void BM_OpenSslDesEde3(benchmark::State& state) {
  DES_cblock key = {0x62, 0x65, 0x6E, 0x63, 0x68, 0x2D, 0x6B, 0x65};
  DES_key_schedule ks;
  DES_set_key_unchecked(&key, &ks);
  std::vector<uint8_t> buf(kMiB);
  for (int32_t i = 0; i < kMiB; ++i) buf[i] = static_cast<uint8_t>(i * 31);
  for (auto _ : state) {
    for (int32_t i = 0; i < kMiB; i += 8) {
      auto* block = reinterpret_cast<DES_cblock*>(&buf[i]);
      DES_ecb3_encrypt(block, block, &ks, &ks, &ks, DES_ENCRYPT);
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kMiB);
}
BENCHMARK(BM_OpenSslDesEde3)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state) {
  tavrin::TCrypt c;
  PrepareEngine(c);
  std::string text;
  for (auto _ : state) {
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
  c.Encode(kMiB, text);
  for (auto _ : state) benchmark::DoNotOptimize(c.Decode(text));
  state.SetBytesProcessed(state.iterations() * kMiB);
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's bytes per second for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates_[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Rate(const std::string& name) const {
    auto it = rates_.find(name);
    return it == rates_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.Rate("BM_Run");
  const double peer = reporter.Rate("BM_OpenSslDesEde3");
  if (ours > 0 && peer > 0)
    std::printf("Run / OpenSSL DES-EDE3 throughput: %.2fx (target 1.5x); ProcessBlock: %.2fx\n",
                ours / peer, reporter.Rate("BM_ProcessBlock") / peer);
  benchmark::Shutdown();
  return 0;
}
