// Envelopes in tests come from a generator seeded by the test's name, not
// the clock: a 16-bit checksum lets one random armour in 65,536 pass for
// another key's or a shifted text's, and a test must not fail by chance.
// Each test still sees its envelopes differ from one another.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "crypt/builtin_keys.h"

namespace tavrin {
namespace {

class TSeededSource final : public TEnvelopeSource {
 public:
  // FNV-1a: the same seed, so the same envelopes, on every build.
  void Seed(const std::string& name) {
    uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    generator_.seed(h);
  }
  uint16_t TimeWord() override { return static_cast<uint16_t>(generator_()); }
  uint16_t Draw() override { return static_cast<uint16_t>(generator_() % 65535); }
  // Engines reseed as they are made; here the sequence goes on instead.
  void Reseed() override {}

 private:
  std::mt19937 generator_;
};

class TSeedEachTest final : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& test) override {
    source_.Seed(std::string(test.test_suite_name()) + "." + test.name());
    SetEnvelopeSource(&source_);
  }
  void OnTestEnd(const ::testing::TestInfo&) override { SetEnvelopeSource(nullptr); }
  TSeededSource source_;
};

const bool g_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TSeedEachTest);
  return true;
}();

}  // namespace
}  // namespace tavrin
