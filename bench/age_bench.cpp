// The age format's core on a 10 MB text: sealed to an X25519 recipient as
// armour and opened again, on one thread and on the road's threads; beside
// them the limit, ChaCha20-Poly1305 alone over the same 10 MB in 64 KiB
// chunks (what the payload cannot go below).
#include <benchmark/benchmark.h>

#include <sodium.h>

#include <string>

#include "age/armour.h"
#include "age/file.h"
#include "age/x25519.h"
#include "text/workers.h"

namespace {

constexpr size_t kSize = 10'000'000;

const std::string& Text() {
  static const std::string text = [] {
    std::string t;
    for (int i = 0; t.size() < kSize; ++i) t += std::to_string(i) + " plain text of a mail, 日本語も 😀\n";
    t.resize(kSize);
    return t;
  }();
  return text;
}

const tavrin::TAgeX25519Identity& Identity() {
  static const tavrin::TAgeX25519Identity id = tavrin::TAgeX25519Identity::Generate();
  return id;
}

// The road's threads (0: as many as it takes), or the caller's alone.
tavrin::TAgeRunParts Road(unsigned threads) {
  tavrin::SetRoadThreads(threads);
  return [](size_t parts, const std::function<void(size_t)>& part) { tavrin::RoadWorkers().Run(parts, part); };
}

std::string Armour(const tavrin::TAgeRunParts& run) {
  const tavrin::TAgeX25519Recipient r = Identity().Recipient();
  tavrin::TAgeWriter::TOptions o;
  o.Armour = true;
  o.Run = run;
  return tavrin::AgeSeal(reinterpret_cast<const uint8_t*>(Text().data()), Text().size(), {&r}, o);
}

void Seal(benchmark::State& state, unsigned threads) {
  const auto run = Road(threads);
  for (auto _ : state) benchmark::DoNotOptimize(Armour(run));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
  tavrin::SetRoadThreads(0);
}

void Open(benchmark::State& state, unsigned threads) {
  const auto run = Road(threads);
  const std::string armour = Armour(run);
  for (auto _ : state) {
    const tavrin::TSecretBytes plain = tavrin::AgeOpen(tavrin::TAgeArmour(armour), {&Identity()}, run);
    if (plain.size() != kSize) state.SkipWithError("round trip differs");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
  tavrin::SetRoadThreads(0);
}

// The payload's cipher alone: every chunk sealed, nothing else.
void Limit(benchmark::State& state, unsigned threads) {
  const auto run = Road(threads);
  tavrin::TAgeFileKey fileKey;
  const uint8_t nonce[tavrin::kAgeNonce] = {};
  tavrin::TAgePayloadKey key;
  tavrin::AgePayloadKey(fileKey, nonce, key);
  const size_t chunks = (kSize + tavrin::kAgeChunk - 1) / tavrin::kAgeChunk;
  std::string sealed(kSize + chunks * tavrin::kAgeTag, '\0');
  for (auto _ : state) {
    tavrin::RunAgeParts(run, chunks, [&](size_t i) {
      const size_t n = std::min(tavrin::kAgeChunk, kSize - i * tavrin::kAgeChunk);
      tavrin::AgeSealChunk(key, i, i + 1 == chunks, reinterpret_cast<const uint8_t*>(Text().data()) + i * tavrin::kAgeChunk,
                           n, reinterpret_cast<uint8_t*>(sealed.data()) + i * tavrin::kAgeSealedChunk);
    });
    benchmark::DoNotOptimize(sealed.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
  tavrin::SetRoadThreads(0);
}

}  // namespace

BENCHMARK_CAPTURE(Seal, armour_road_threads, 0u)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Seal, armour_one_thread, 1u)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Open, armour_road_threads, 0u)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Open, armour_one_thread, 1u)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Limit, chacha20poly1305_road_threads, 0u)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Limit, chacha20poly1305_one_thread, 1u)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
