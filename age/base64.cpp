// Standard base64, canonical, on tables; eight groups at a time with AVX2.
#include "age/base64.h"

#include <array>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define TAVRIN_X86 1
#endif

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

void PutPortable(const uint8_t* in, size_t groups, char* out) {
  for (size_t g = 0; g < groups; ++g, in += 3, out += 4) {
    const uint32_t v = uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
    out[0] = kPairs.Letters[v >> 12][0];
    out[1] = kPairs.Letters[v >> 12][1];
    out[2] = kPairs.Letters[v & 0xFFF][0];
    out[3] = kPairs.Letters[v & 0xFFF][1];
  }
}

bool GetPortable(const char* in, size_t groups, uint8_t* out) {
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

#ifdef TAVRIN_X86
// Eight groups a vector: each 16-byte lane codes 12 bytes into 16 letters
// (W. Mula and D. Lemire, "Faster Base64 Encoding and Decoding Using AVX2
// Instructions", 2018). Loads and stores stay inside the groups given.

__attribute__((target("avx2"))) void PutAvx2(const uint8_t* in, size_t groups, char* out) {
  // Each group's bytes as 32-bit words b1 b0 b2 b1; the high lane is
  // loaded 8 bytes on, so that it reads no byte past the 24.
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14);
  // What to add to each 6-bit value to make its letter, by its range.
  const __m256i shift = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                                         'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  for (; groups >= 8; groups -= 8, in += 24, out += 32) {
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8)), 1);
    const __m256i words = _mm256_shuffle_epi8(bytes, spread);
    // The four 6-bit fields of each word, one to a byte.
    const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(words, _mm256_set1_epi32(0x0FC0FC00)),
                                          _mm256_set1_epi32(0x04000040));
    const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(words, _mm256_set1_epi32(0x003F03F0)),
                                          _mm256_set1_epi32(0x01000010));
    const __m256i values = _mm256_or_si256(ac, bd);
    // 0..25 to 13, 26..51 to 0, 52..63 to 1..12: the shift's index.
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    range = _mm256_or_si256(range, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), values),
                                                    _mm256_set1_epi8(13)));
    const __m256i letters = _mm256_add_epi8(_mm256_shuffle_epi8(shift, range), values);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), letters);
  }
  PutPortable(in, groups, out);
}

__attribute__((target("avx2"))) bool GetAvx2(const char* in, size_t groups, uint8_t* out) {
  // A character is a letter when the classes of its two nibbles share no
  // bit; then its value is itself plus a shift found by its high nibble
  // ('/' apart).
  const __m256i lowClass = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                            0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                            0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i highClass = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                             0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                             0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i shift = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                         0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x2F), slash = _mm256_set1_epi8('/');
  // Each word's 24 bits, big-endian, packed into the low 24 bytes.
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                        2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  for (; groups >= 8; groups -= 8, in += 32, out += 24) {
    const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), nibble);
    const __m256i classes = _mm256_and_si256(_mm256_shuffle_epi8(lowClass, _mm256_and_si256(chars, nibble)),
                                             _mm256_shuffle_epi8(highClass, high));
    if (!_mm256_testz_si256(classes, classes)) return false;
    const __m256i values = _mm256_add_epi8(
        chars, _mm256_shuffle_epi8(shift, _mm256_add_epi8(_mm256_cmpeq_epi8(chars, slash), high)));
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pack), lanes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(bytes, 1));
  }
  return GetPortable(in, groups, out);
}
#endif


TBase64Path BestPath() {
  static const TBase64Path best = Base64PathSupported(TBase64Path::Avx2) ? TBase64Path::Avx2 : TBase64Path::Portable;
  return best;
}

}  // namespace

bool Base64PathSupported(TBase64Path path) {
#ifdef TAVRIN_X86
  __builtin_cpu_init();
  if (path == TBase64Path::Avx2) return __builtin_cpu_supports("avx2");
#endif
  return path == TBase64Path::Portable;
}

void PutBase64Groups(const uint8_t* in, size_t groups, char* out, TBase64Path path) {
#ifdef TAVRIN_X86
  if (path == TBase64Path::Avx2) return PutAvx2(in, groups, out);
#endif
  (void)path;
  PutPortable(in, groups, out);
}

bool GetBase64Groups(const char* in, size_t groups, uint8_t* out, TBase64Path path) {
#ifdef TAVRIN_X86
  if (path == TBase64Path::Avx2) return GetAvx2(in, groups, out);
#endif
  (void)path;
  return GetPortable(in, groups, out);
}

void PutBase64Groups(const uint8_t* in, size_t groups, char* out) { PutBase64Groups(in, groups, out, BestPath()); }

bool GetBase64Groups(const char* in, size_t groups, uint8_t* out) { return GetBase64Groups(in, groups, out, BestPath()); }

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
