// What opening a protected store by its passphrase costs: Argon2id at the
// default cost (the target: about half a second on a current desktop, and
// within what the 32-bit program can allocate), and at the ceiling.
#include <benchmark/benchmark.h>

#include "store/store_slots.h"

namespace {

using tavrin::TPassphraseCost;

void OpenPassphraseSlot(benchmark::State& state, TPassphraseCost cost) {
  const tavrin::TSecretBytes key(tavrin::kStoreKeySize, 7);
  const tavrin::TSlot slot = tavrin::MakePassphraseSlot(key, "a passphrase", cost);
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::OpenPassphraseSlot(slot, "a passphrase"));
}

BENCHMARK_CAPTURE(OpenPassphraseSlot, Default_256MiB_3passes, tavrin::kDefaultPassphraseCost)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(false);
BENCHMARK_CAPTURE(OpenPassphraseSlot, Ceiling_512MiB_3passes, TPassphraseCost{3, tavrin::kMaxPassphraseMemoryKiB})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
