// Bech32: 5-bit groups, a BCH checksum of six letters.
#include "age/bech32.h"

#include <array>

namespace tavrin {
namespace {

constexpr char kCharset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// Only the lowercase letters have values, so callers pass a character through Lower first; it must
// also be below 128, the table's size.
constexpr std::array<int8_t, 128> MakeValues() {
  std::array<int8_t, 128> v{};
  for (auto& x : v) x = -1;
  for (int8_t i = 0; i < 32; ++i) v[static_cast<uint8_t>(kCharset[i])] = i;
  return v;
}
constexpr std::array<int8_t, 128> kValues = MakeValues();

// The state holds 30 bits: the five at the top are shifted out to make room for the new value, and
// each of them that was set mixes in its own generator word.
uint32_t PolyStep(uint32_t chk, uint8_t value) {
  static constexpr uint32_t kGenerator[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  const uint32_t top = chk >> 25;
  chk = (chk & 0x1ffffff) << 5 ^ value;
  for (int i = 0; i < 5; ++i)
    if ((top >> i) & 1) chk ^= kGenerator[i];
  return chk;
}

// The checksum's state after the hrp's expansion (lowercase hrp).
uint32_t HrpState(std::string_view hrp) {
  // Each character goes in twice: the high bits of all of them, a zero, then the low five bits of
  // all. For the hrp "a" (0x61) the values are 3, 0, 1.
  uint32_t chk = 1;
  for (char c : hrp) chk = PolyStep(chk, static_cast<uint8_t>(c) >> 5);
  chk = PolyStep(chk, 0);
  for (char c : hrp) chk = PolyStep(chk, static_cast<uint8_t>(c) & 31);
  return chk;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

TSecretString Bech32Encode(std::string_view hrp, const uint8_t* data, size_t n) {
  TSecretString out(hrp);
  out += '1';
  uint32_t chk = HrpState(hrp);
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](uint8_t v) {
    chk = PolyStep(chk, v);
    out += kCharset[v];
  };
  for (size_t i = 0; i < n; ++i) {
    // At most 4 bits wait from the byte before, so 12 bits hold them and the new 8; the mask drops
    // bits already put out.
    acc = (acc << 8 | data[i]) & 0xFFF;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      put(static_cast<uint8_t>((acc >> bits) & 31));
    }
  }
  // The last bits are padded with zeros on the right: the single byte 0xFF gives 31, then its
  // three bits 111 as 28.
  if (bits > 0) put(static_cast<uint8_t>((acc << (5 - bits)) & 31));
  // Six zero values make room for the checksum, and the 1 mixed in here is what the decoder's
  // state ends at.
  for (int i = 0; i < 6; ++i) chk = PolyStep(chk, 0);
  chk ^= 1;
  for (int i = 0; i < 6; ++i) out += kCharset[(chk >> (5 * (5 - i))) & 31];
  acc = 0;
  return out;
}

bool Bech32Decode(std::string_view text, TSecretString& hrp, TSecretBytes& data) {
  bool lower = false, upper = false;
  for (char c : text) {
    // This also keeps every index into kValues below 128.
    if (c < 33 || c > 126) return false;
    lower |= c >= 'a' && c <= 'z';
    upper |= c >= 'A' && c <= 'Z';
  }
  if (lower && upper) return false;
  // The last '1' is the separator: the hrp may hold others, the data part cannot, as the charset
  // has no '1'.
  const size_t sep = text.rfind('1');
  if (sep == std::string_view::npos || sep == 0 || text.size() - sep - 1 < 6) return false;
  TSecretString h;
  for (char c : text.substr(0, sep)) h += Lower(c);
  uint32_t chk = HrpState(h.View());
  TSecretBytes bytes;
  uint32_t acc = 0;
  int bits = 0;
  const size_t groups = text.size() - sep - 1 - 6;
  for (size_t i = sep + 1; i < text.size(); ++i) {
    const int8_t v = kValues[static_cast<uint8_t>(Lower(text[i]))];
    if (v < 0) return false;
    chk = PolyStep(chk, static_cast<uint8_t>(v));
    if (i - sep - 1 >= groups) continue;  // the checksum's letters
    acc = (acc << 5 | static_cast<uint32_t>(v)) & 0xFFF;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  acc = acc & ((1u << bits) - 1);
  // Two data letters give 10 bits: a byte and 2 bits that must be zero. Three leave 7 bits, a
  // letter too many, and are refused. hrp and data are set only after this test.
  const bool good = chk == 1 && bits < 5 && acc == 0;
  acc = 0;
  if (!good) return false;
  hrp = std::move(h);
  data = std::move(bytes);
  return true;
}

}  // namespace tavrin
