// Helpers shared by the tests of the portable core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crypt/builtin_keys.h"

namespace tavrin::testing {

// Seals envelopes with a fixed time word and fixed draws while alive.
class FixedEnvelopeSource final : public TEnvelopeSource {
 public:
  FixedEnvelopeSource(uint16_t time, uint16_t r1, uint16_t r2)
      : time_(time), r_{r1, r2}, before_(&EnvelopeSource()) {
    SetEnvelopeSource(this);
  }
  ~FixedEnvelopeSource() override { SetEnvelopeSource(before_); }
  uint16_t TimeWord() override { return time_; }
  uint16_t Draw() override { return r_[next_++ % 2]; }
  void Reseed() override { next_ = 0; }

 private:
  uint16_t time_;
  uint16_t r_[2];
  unsigned next_ = 0;
  TEnvelopeSource* before_;
};

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace tavrin::testing
