#include "crypt.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "armour_letters.h"
#include "builtin_keys.h"
#include "des_core.h"
#include "des_tables.h"

namespace tavrin {

const char kStandardAlphabet[66] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

namespace {

// Key-character bit -> offset (within the character's six entries) of the
// expansion entry it exchanges with the entry 24 further on.
constexpr int kSaltBitOffset[7] = {-1, 4, 0, 1, 2, 3, 5};

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
int32_t Get32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}
void Put32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// Bytes that form the DES key: the key up to its first zero byte, from its
// 4th character when longer than 8, at most 8 bytes, zero-padded.
uint64_t DesKeyBytes(std::string_view key) {
  const size_t len = std::min(key.size(), key.find('\0'));
  const size_t start = len > 8 ? 3 : 0;
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) {
    const size_t pos = start + i;
    v = (v << 8) | (pos < len ? static_cast<uint8_t>(key[pos]) : 0u);
  }
  return v;
}

uint32_t Rotate28(uint32_t x, int n) { return ((x << n) | (x >> (28 - n))) & 0x0FFFFFFFu; }

}  // namespace

TCrypt::TCrypt() {
  std::memcpy(FExpand, des::kExpansion, sizeof FExpand);
  std::memset(FSubKeys, 0, sizeof FSubKeys);
  std::memcpy(FAlphabet, kStandardAlphabet, sizeof FAlphabet);
  std::memset(&FFast, 0, sizeof FFast);
  FKey.assign(DefaultKey());
  ClearBuffer();
  EnvelopeSource().Reseed();
}

TCrypt::~TCrypt() {
  DropBuffer();
  Wipe(FSubKeys, sizeof FSubKeys);
  Wipe(&FFast, sizeof FFast);
  // The salted table tells bits of the key's first characters.
  Wipe(FExpand, sizeof FExpand);
}

void TCrypt::DropBuffer() noexcept {
  if (FBuffer) Wipe(FBuffer.get(), static_cast<size_t>(FCapacity));
  FBuffer.reset();
  FCapacity = 0;
  FDataLen = 0;
}

// The result is left-aligned: with count 28 it fills the top 28 bits, which is why Prepare shifts
// it right by 36.
uint64_t TCrypt::Permute(uint64_t source, const uint8_t* table, int count) {
  uint64_t result = 0;
  for (int i = 0; i < count; ++i)
    if ((source >> (64 - table[i])) & 1) result |= uint64_t{1} << (63 - i);
  return result;
}

void TCrypt::SetKey(std::string_view key) {
  FKey.assign(key.empty() ? std::string_view(DefaultKey()) : key);
  FMode = 0;
}

void TCrypt::Prepare(uint8_t mode) {
  FMode = mode;

  // Start from the standard table each time: exchanging the same entries twice would cancel the
  // salt.
  std::memcpy(FExpand, des::kExpansion, sizeof FExpand);
  for (int i = 0; i < 4; ++i) {
    const uint8_t c = i < static_cast<int>(FKey.size()) ? static_cast<uint8_t>(FKey[i]) : 0;
    // Bits 0 and 7 are ignored. 'B' (0x42) as first character has bits 1 and 6 set, so entry 4
    // changes places with 28 and entry 5 with 29.
    for (int bit = 1; bit <= 6; ++bit)
      if ((c >> bit) & 1) std::swap(FExpand[6 * i + kSaltBitOffset[bit]],
                                    FExpand[6 * i + kSaltBitOffset[bit] + 24]);
  }

  const uint64_t key = DesKeyBytes(FKey);
  uint32_t c = static_cast<uint32_t>(Permute(key, des::kPermutedChoice1C, 28) >> 36);
  uint32_t d = static_cast<uint32_t>(Permute(key, des::kPermutedChoice1D, 28) >> 36);
  for (int r = 0; r < 16; ++r) {
    c = Rotate28(c, des::kShifts[r]);
    d = Rotate28(d, des::kShifts[r]);
    // Puts the two 28-bit halves side by side from the top bit down, as table positions 1 to 28
    // and 29 to 56.
    const uint64_t cd = (static_cast<uint64_t>(c) << 36) | (static_cast<uint64_t>(d) << 8);
    const uint64_t k = Permute(cd, des::kPermutedChoice2, 48);
    // Decryption is the same network with the round keys in reverse order. Since all three passes
    // share one schedule, reversing it undoes all 48 rounds.
    FSubKeys[mode == cmEncrypt ? r : 15 - r] = k;
  }
  ReloadExpansion();
}

// Reads both FExpand and FSubKeys, so it must run after either changes; otherwise the single-block
// path and the sliced path, which reads those arrays directly, would disagree.
void TCrypt::ReloadExpansion() {
  uint32_t pairMask[4] = {0, 0, 0, 0};  // 6-bit mask per group pair g / g+4
  for (int k = 0; k < 24; ++k) {
    if (FExpand[k] == des::kExpansion[k] && FExpand[k + 24] == des::kExpansion[k + 24]) continue;
    if (FExpand[k] != des::kExpansion[k + 24] || FExpand[k + 24] != des::kExpansion[k])
      throw std::invalid_argument("expansion table is not a salted standard table");
    // The first entry of a group is the highest bit of its mask: exchanged entries 4 and 5 give 2
    // | 1 = 3 for pair 0.
    pairMask[k / 6] |= 1u << (5 - k % 6);
  }
  // The two groups of a pair lie 16 bits apart in the key words (0 and 4 in bytes 0 and 2 of
  // KeyU), so one mask in the low half describes both.
  FFast.SaltU = pairMask[0] | (pairMask[2] << 8);
  FFast.SaltV = pairMask[1] | (pairMask[3] << 8);
  for (int r = 0; r < 16; ++r) {
    const uint64_t k = FSubKeys[r] >> 16;
    uint32_t g[8];
    for (int j = 0; j < 8; ++j) g[j] = static_cast<uint32_t>(k >> (42 - 6 * j)) & 63;
    FFast.KeyU[r] = g[0] | (g[6] << 8) | (g[4] << 16) | (g[2] << 24);
    FFast.KeyV[r] = g[1] | (g[7] << 8) | (g[5] << 16) | (g[3] << 24);
  }
}

void TCrypt::RequirePrepared() const {
  if (FMode == 0) throw std::logic_error("block transform on an unprepared cipher engine");
}

void TCrypt::CryptBlock(uint32_t block[2]) const {
  RequirePrepared();
  const uint64_t x = des::InitialPermute((static_cast<uint64_t>(block[0]) << 32) | block[1]);
  uint32_t l = static_cast<uint32_t>(x >> 32), r = static_cast<uint32_t>(x);
  des::Rounds16(l, r, FFast);
  const uint64_t y = des::FinalPermute((static_cast<uint64_t>(l) << 32) | r);
  block[0] = static_cast<uint32_t>(y >> 32);
  block[1] = static_cast<uint32_t>(y);
}

uint64_t TCrypt::Rounds48(uint64_t block) const {
  // The final permutation of one pass and the initial one of the next cancel.
  const uint64_t x = des::InitialPermute(block);
  uint32_t l = static_cast<uint32_t>(x >> 32), r = static_cast<uint32_t>(x);
  for (int pass = 0; pass < 3; ++pass) des::Rounds16(l, r, FFast);
  return des::FinalPermute((static_cast<uint64_t>(l) << 32) | r);
}

void TCrypt::ProcessBlock(uint8_t* block) const {
  RequirePrepared();
  des::StoreBigEndian(block, Rounds48(des::LoadBigEndian(block)));
}

void TCrypt::ClearBuffer() {
  FDataLen = 0;
  if (FBuffer) std::memset(FBuffer.get(), 0, static_cast<size_t>(FCapacity));
}

void TCrypt::ReleaseBuffer() { DropBuffer(); }

uint8_t* TCrypt::Reserve(int32_t n) {
  if (n < 0) n = 0;
  if (n > INT32_MAX - 55) throw std::length_error("work buffer request too large");
  const int32_t size = (n + 55) & ~7;
  if (FBuffer && FCapacity >= size) {
    std::memset(FBuffer.get(), 0, static_cast<size_t>(FCapacity));
    return FBuffer.get();
  }
  // Drop the old buffer first so that a failed allocation leaves none.
  DropBuffer();
  FBuffer.reset(new uint8_t[static_cast<size_t>(size)]());
  FCapacity = size;
  return FBuffer.get();
}

void TCrypt::LoadBuffer(const uint8_t* source, int32_t n, size_t available) {
  Reserve(n);
  // With n = 10 and 12 bytes available, 12 of the 16 block bytes are copied and the last 4 stay
  // zero.
  const size_t rounded = n > 0 ? static_cast<size_t>((n + 7) & ~7) : 0;
  const size_t copied = std::min(rounded, available);
  if (copied > 0) std::memmove(FBuffer.get(), source, copied);
  FDataLen = n;
}

int32_t TCrypt::Run(bool final) {
  RequirePrepared();
  // With FDataLen 20, a final run covers 3 blocks and returns 24; otherwise 2 blocks and 16,
  // leaving 4 bytes untouched. FDataLen itself does not change.
  const int64_t count = static_cast<int64_t>(FDataLen) + (final ? 7 : 0);
  if (count <= 0 || !FBuffer) return 0;
  const size_t blocks = std::min<size_t>(static_cast<size_t>(count / 8),
                                         static_cast<size_t>(FCapacity / 8));
  RunBlocks(FBuffer.get(), blocks);
  return static_cast<int32_t>(blocks * 8);
}

void TCrypt::RunBlocks(uint8_t* data, size_t blocks) const {
  RequirePrepared();
  const size_t done = des::ProcessBlocksSliced(data, blocks, FExpand, FSubKeys);
  // The portable kernel takes batches of 64, so at most 63 blocks are left for this loop.
  for (size_t i = done; i < blocks; ++i) ProcessBlock(data + 8 * i);
}

// Skips the two checksum bytes and covers the rest of the header and up to 32 data bytes. FDataLen
// sets the end, so it must be right before the call. The sum is at most 46 * 255 = 11730 and fits
// the 16-bit field.
int32_t TCrypt::Checksum(const uint8_t* buffer) const {
  const int32_t end = std::min<int32_t>(FDataLen, 48);
  int32_t sum = 0;
  for (int32_t i = 2; i < end; ++i) sum += buffer[i];
  return sum;
}

bool TCrypt::IsValid() const {
  if (!FBuffer || FDataLen <= 16) return false;
  return static_cast<uint16_t>(Checksum(FBuffer.get())) == Get16(FBuffer.get());
}

void TCrypt::MakeEnvelope(const uint8_t* source, int32_t n, const char* tag) {
  uint8_t* at = ReserveEnvelope(n);
  if (n > 0) std::memcpy(at, source, static_cast<size_t>(n));
  SealEnvelope(n, tag);
}

uint8_t* TCrypt::ReserveEnvelope(int32_t room) { return Reserve(room) + 16; }

void TCrypt::SealEnvelope(int32_t n, const char* tag) {
  // The 7 spare bytes let Run round the last block up without leaving the buffer.
  if (!FBuffer || n < 0 || n > FCapacity - 16 - 7) throw std::out_of_range("envelope larger than its room");
  uint8_t* b = FBuffer.get();
  TEnvelopeSource& src = EnvelopeSource();
  const uint16_t t = src.TimeWord();
  Put16(b + 2, t);
  Put16(b + 4, src.Draw());
  Put16(b + 6, src.Draw() ^ t);
  Put32(b + 8, FTextLen);
  // Exactly four bytes are read, with no terminator needed.
  std::memcpy(b + 12, tag, 4);
  FDataLen = n + 16;
  // Comes last because the sum covers the header fields above and is bounded by the new FDataLen.
  Put16(b, static_cast<uint32_t>(Checksum(b)));
}

std::string TCrypt::EnvelopeTag() const {
  if (!FBuffer || FDataLen < 16) return {};
  return std::string(reinterpret_cast<const char*>(FBuffer.get()) + 12, 4);
}

int32_t TCrypt::TextExtent() const {
  if (!FBuffer || FDataLen <= 16) return 0;
  const int32_t length = Get32(FBuffer.get() + 8);
  if (length <= 0) return 0;
  // Never past the decoded data, whatever the length field claims.
  const int32_t present = std::min(FDataLen, FCapacity) - 16;
  return std::min(length, present);
}

void TCrypt::ExtractText(std::string& text) const {
  const int32_t n = TextExtent();
  if (n == 0) {
    text.clear();
    return;
  }
  text.assign(reinterpret_cast<const char*>(FBuffer.get()) + 16, static_cast<size_t>(n));
}

// Uses FAlphabet as it stands, so the letters depend on any shuffle since the last reset.
void TCrypt::BlockToText(const uint8_t* block, std::string& text) const {
  text.assign(12, '\0');
  PutArmourLetters(block, FAlphabet, text.data());
}

void TCrypt::ShuffleAlphabet(const uint8_t* data) { ShuffleArmourAlphabet(FAlphabet, data); }

namespace {

int32_t ArmourBlocks(int32_t n) {
  // Even n = 0 yields one block. The wider type keeps n + 7 from overflowing.
  return n > 8 ? static_cast<int32_t>((static_cast<int64_t>(n) + 7) / 8) : 1;
}

// 12 letters a block, CR LF after every 6th.
size_t ArmourLength(int32_t blocks) {
  // 13 blocks take 13 * 12 + 2 * 2 = 160 characters.
  return static_cast<size_t>(blocks) * 12 + static_cast<size_t>(blocks / 6) * 2;
}

}  // namespace

size_t TCrypt::EncodedLength(int32_t n) { return ArmourLength(ArmourBlocks(n)); }

void TCrypt::Encode(int32_t n, std::string& text) {
  text.clear();
  text.reserve(EncodedLength(n));
  Encode(n, [&text](const char* piece, size_t size) { text.append(piece, size); });
}

// The sink must leave the work buffer alone, as data points into it throughout. Bytes beyond the
// encoded blocks move to the front for a later call.
void TCrypt::Encode(int32_t n, const TTextSink& sink) {
  const int32_t blocks = ArmourBlocks(n);
  if (!FBuffer || blocks > FCapacity / 8)
    throw std::out_of_range("armour encoding past the end of the work buffer");
  std::memcpy(FAlphabet, kStandardAlphabet, sizeof FAlphabet);
  const uint8_t* data = FBuffer.get();
  // A piece ends after a line.
  constexpr size_t kLine = 6 * 12 + 2;
  // 885 lines of 74 characters make 65490; one more would pass 64 KiB.
  constexpr size_t kPiece = 885 * kLine;
  std::string piece(std::min(kPiece, ArmourLength(blocks)), '\0');
  char* const start = piece.data();
  char* out = start;
  PutArmourLetters(data, FAlphabet, out);
  out += 12;
  // Only the first block is written in the standard alphabet; its last four bytes then reorder the
  // letters for all later blocks. Decode repeats this at the same point.
  ShuffleAlphabet(data + 4);
  for (int32_t b = 1; b < blocks; ++b) {
    PutArmourLetters(data + 8 * b, FAlphabet, out);
    out += 12;
    if ((b + 1) % 6 == 0) {
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
      // Hands over when another full line might not fit, so short armour can also come in parts:
      // 13 blocks arrive as 148 and 12 characters. The second test keeps the last call from being
      // empty.
      if (static_cast<size_t>(out - start) + kLine > piece.size() && b + 1 < blocks) {
        sink(start, static_cast<size_t>(out - start));
        out = start;
      }
    }
  }
  sink(start, static_cast<size_t>(out - start));
  const int32_t consumed = 8 * blocks;
  FDataLen -= consumed;
  if (FDataLen > 0)
    std::memmove(FBuffer.get(), FBuffer.get() + consumed, static_cast<size_t>(FDataLen));
  else
    FDataLen = 0;
}

int32_t TCrypt::Decode(std::string_view text) {
  std::memcpy(FAlphabet, kStandardAlphabet, sizeof FAlphabet);
  if (text.size() > static_cast<size_t>(INT32_MAX - 55))
    throw std::length_error("armoured text too large");
  // Two bytes for every three letters at most.
  uint8_t* out = Reserve(static_cast<int32_t>(text.size() / 3 * 2 + 2));
  int value[256];
  auto rebuild = [&] {
    // Inverse of the alphabet, with -1 for characters outside it; stale after every shuffle.
    std::fill(std::begin(value), std::end(value), -1);
    for (int i = 0; i < 65; ++i) value[static_cast<uint8_t>(FAlphabet[i])] = i;
  };
  rebuild();
  int32_t length = 0;
  int taken = 0;
  uint32_t group = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    // Most of armour is three letters in a row: one group at once.
    if (taken == 0 && end - p >= 3) {
      const int a = value[static_cast<uint8_t>(p[0])], b = value[static_cast<uint8_t>(p[1])],
                c = value[static_cast<uint8_t>(p[2])];
      // -1 has every bit set, so one foreign character makes the OR negative and sends the group
      // to the slower path.
      if ((a | b | c) >= 0) {
        // In the standard alphabet "BCD" is 1, 2, 3, giving 2048 | 64 | 3 = 0x0843 and the bytes
        // 08 43.
        group = (static_cast<uint32_t>(a) << 11) | (static_cast<uint32_t>(b) << 5) | static_cast<uint32_t>(c);
        out[length++] = static_cast<uint8_t>(group >> 8);
        out[length++] = static_cast<uint8_t>(group);
        p += 3;
        if (length == 8) {
          ShuffleAlphabet(out + 4);
          rebuild();
        }
        continue;
      }
    }
    const int v = value[static_cast<uint8_t>(*p++)];
    // Line breaks and other foreign characters are skipped, even inside a group.
    if (v < 0) continue;
    group = taken == 0 ? static_cast<uint32_t>(v) << 11
            : taken == 1 ? group | (static_cast<uint32_t>(v) << 5)
                         : group | static_cast<uint32_t>(v);
    // One or two letters left at the end never complete a group and yield no bytes.
    if (++taken < 3) continue;
    taken = 0;
    out[length++] = static_cast<uint8_t>(group >> 8);
    out[length++] = static_cast<uint8_t>(group);
    if (length == 8) {
      ShuffleAlphabet(out + 4);
      rebuild();
    }
  }
  FDataLen = length;
  return length;
}

}  // namespace tavrin
