// Standard base64, canonical, on tables.
#include "age/base64.h"

#include <array>

namespace tavrin {
namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kNone = 0xFF;

// A character's value, kNone for any other character.
constexpr std::array<uint8_t, 256> MakeValues() {
  std::array<uint8_t, 256> v{};
  for (auto& x : v) x = kNone;
  for (uint8_t i = 0; i < 64; ++i) v[static_cast<uint8_t>(kLetters[i])] = i;
  return v;
}
constexpr std::array<uint8_t, 256> kValues = MakeValues();

// Each 12-bit value as its two letters: a group of 3 bytes is two lookups.
struct TPairs {
  char Letters[4096][2];
  constexpr TPairs() : Letters{} {
    for (int i = 0; i < 4096; ++i) {
      Letters[i][0] = kLetters[i >> 6];
      Letters[i][1] = kLetters[i & 63];
    }
  }
};
constexpr TPairs kPairs;

}  // namespace

void PutBase64Groups(const uint8_t* in, size_t groups, char* out) {
  for (size_t g = 0; g < groups; ++g, in += 3, out += 4) {
    const uint32_t v = uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
    out[0] = kPairs.Letters[v >> 12][0];
    out[1] = kPairs.Letters[v >> 12][1];
    out[2] = kPairs.Letters[v & 0xFFF][0];
    out[3] = kPairs.Letters[v & 0xFFF][1];
  }
}

bool GetBase64Groups(const char* in, size_t groups, uint8_t* out) {
  uint8_t bad = 0;
  for (size_t g = 0; g < groups; ++g, in += 4, out += 3) {
    const uint8_t a = kValues[static_cast<uint8_t>(in[0])], b = kValues[static_cast<uint8_t>(in[1])];
    const uint8_t c = kValues[static_cast<uint8_t>(in[2])], d = kValues[static_cast<uint8_t>(in[3])];
    // kNone has its top bit set, no value has: one test for the four.
    bad |= a | b | c | d;
    const uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | d;
    out[0] = static_cast<uint8_t>(v >> 16);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v);
  }
  return (bad & 0x80) == 0;
}

std::string Base64Unpadded(const uint8_t* data, size_t n) {
  std::string text((n * 4 + 2) / 3, '\0');
  const size_t whole = n / 3;
  PutBase64Groups(data, whole, text.data());
  const size_t rest = n - whole * 3;
  if (rest > 0) {
    uint8_t last[3] = {data[whole * 3], rest > 1 ? data[whole * 3 + 1] : uint8_t(0), 0};
    char letters[4];
    PutBase64Groups(last, 1, letters);
    text.replace(whole * 4, rest + 1, letters, rest + 1);
  }
  return text;
}

bool DecodeBase64Unpadded(std::string_view text, std::vector<uint8_t>& out) {
  const size_t rest = text.size() % 4;
  if (rest == 1) return false;  // no byte count gives one letter more
  const size_t whole = text.size() / 4, start = out.size();
  out.resize(start + whole * 3 + (rest == 0 ? 0 : rest - 1));
  bool good = GetBase64Groups(text.data(), whole, out.data() + start);
  if (good && rest > 0) {
    char letters[4] = {text[whole * 4], text[whole * 4 + 1], rest > 2 ? text[whole * 4 + 2] : 'A', 'A'};
    uint8_t bytes[3];
    good = GetBase64Groups(letters, 1, bytes);
    // Canonical: the bits past the last whole byte are zero.
    if (good) good = rest == 2 ? (bytes[1] == 0 && bytes[2] == 0) : bytes[2] == 0;
    for (size_t i = 0; good && i + 1 < rest; ++i) out[start + whole * 3 + i] = bytes[i];
  }
  if (!good) out.resize(start);
  return good;
}

}  // namespace tavrin
