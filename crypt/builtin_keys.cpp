/*
 * Holds the process-wide default key, store key and source of envelope words, each with a built-in
 * fallback. Setters change what later getter calls give, and passing an empty key or a null source
 * brings the fallback back. Nothing here locks, so changes must not race with use.
 */
#include "builtin_keys.h"

#include <chrono>
#include <ctime>
#include <random>

namespace tavrin {
namespace {

// 12 printable characters. Armour written by earlier builds opens only
// under the same value, so it must never change.
const char kBuiltInDefaultKey[] = "Qm7#vR2p!Lx9";

// 14 printable characters. Store files written under one value open only
// under the same value, so it must never change.
const char kBuiltInStoreKey[] = "p4Ck#sT0re-Vn8";

// Built on first call, so static initialisers elsewhere can use it whatever their order.
std::string& DefaultKeySlot() {
  static std::string key = kBuiltInDefaultKey;
  return key;
}

std::string& StoreKeySlot() {
  static std::string key = kBuiltInStoreKey;
  return key;
}

class TClockSource final : public TEnvelopeSource {
 public:
  uint16_t TimeWord() override {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &secs);
#else
    localtime_r(&secs, &local);
#endif
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        now.time_since_epoch())
                        .count() %
                    1000;
    // Seconds times 16 stay within 960 and milliseconds within 999, so the word is below 1024: 37
    // s and 250 ms give 592 ^ 250 = 682.
    return static_cast<uint16_t>((local.tm_sec * 16) ^ static_cast<int>(ms));
  }

  uint16_t Draw() override {
    // Both bounds are inclusive, so 65535 is never drawn.
    std::uniform_int_distribution<uint32_t> dist(0, 65534);
    return static_cast<uint16_t>(dist(generator_));
  }

  void Reseed() override {
    generator_.seed(static_cast<std::mt19937::result_type>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  }

 private:
  std::mt19937 generator_;
};

TClockSource& ClockSource() {
  static TClockSource source;
  return source;
}

TEnvelopeSource* g_source = nullptr;

}  // namespace

// The reference is to the live slot: a later SetDefaultKey changes the text its holder sees.
const std::string& DefaultKey() { return DefaultKeySlot(); }

void SetDefaultKey(const std::string& key) {
  DefaultKeySlot() = key.empty() ? std::string(kBuiltInDefaultKey) : key;
}

const std::string& StoreKey() { return StoreKeySlot(); }

void SetStoreKey(const std::string& key) {
  StoreKeySlot() = key.empty() ? std::string(kBuiltInStoreKey) : key;
}

TEnvelopeSource& EnvelopeSource() {
  return g_source ? *g_source : ClockSource();
}

// The pointer is kept, not owned: the source must outlive its use here.
void SetEnvelopeSource(TEnvelopeSource* source) { g_source = source; }

}  // namespace tavrin
