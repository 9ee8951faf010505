// The cipher engine: one key, DES with a key-salted expansion table applied
// three times per 8-byte block, a work buffer holding the envelope, and the
// armoured text coding. Portable: no platform headers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "system/secret.h"

namespace tavrin {

constexpr uint8_t cmEncrypt = 1;
constexpr uint8_t cmDecrypt = 2;

// Round keys and salt in the layouts the fast block paths want; rebuilt by
// every Prepare.
struct TFastSchedule {
  uint32_t KeyU[16];  // 6-bit key groups 0, 6, 4, 2 in bytes 0..3
  uint32_t KeyV[16];  // 6-bit key groups 1, 7, 5, 3 in bytes 0..3
  uint32_t SaltU;     // exchanged expansion bits of group pairs 0/4 and 2/6
  uint32_t SaltV;     // exchanged expansion bits of group pairs 1/5 and 3/7
};

class TCrypt {
 public:
  TCrypt();  // the default key, unprepared, no buffer; re-seeds the draws
  // Wipes the key, its schedule and the work buffer.
  ~TCrypt();
  TCrypt(const TCrypt&) = delete;
  TCrypt& operator=(const TCrypt&) = delete;

  // Key and block transform.
  void SetKey(std::string_view key);
  void Prepare(uint8_t mode);
  void CryptBlock(uint32_t block[2]) const;  // one DES pass
  void ProcessBlock(uint8_t* block) const;   // three passes, in place
  // Bit i+1 of the result is bit table[i] of source (1-based, bit 1 = MSB).
  static uint64_t Permute(uint64_t source, const uint8_t* table, int count);
  // Re-derives the fast tables after FExpand was changed by hand.
  void ReloadExpansion();

  // Work buffer and envelope.
  void ClearBuffer();
  // Gives the work buffer's memory back (wiped), once a large one has been
  // used.
  void ReleaseBuffer();
  uint8_t* Reserve(int32_t n);
  // Copies n bytes; the rest of the last block comes from source only as far
  // as `available` bytes exist there, and is zero beyond them.
  void LoadBuffer(const uint8_t* source, int32_t n) { LoadBuffer(source, n, n > 0 ? size_t(n) : 0); }
  void LoadBuffer(const uint8_t* source, int32_t n, size_t available);
  int32_t Run(bool final);
  // The three passes over `blocks` 8-byte blocks at data, outside the work
  // buffer: blocks do not depend on each other.
  void RunBlocks(uint8_t* data, size_t blocks) const;
  int32_t Checksum(const uint8_t* buffer) const;
  bool IsValid() const;
  // Seals source behind a header whose last four bytes are tag.
  void MakeEnvelope(const uint8_t* source, int32_t n, const char* tag = "Ruzo");
  // The same in two steps, for a caller that writes the bytes in place:
  // room for `room` bytes behind the header, then the header over the n
  // (n <= room) written there. The length field is FTextLen, as above.
  uint8_t* ReserveEnvelope(int32_t room);
  void SealEnvelope(int32_t n, const char* tag = "Ruzo");
  // The tag of the envelope in the buffer; empty when there is none.
  std::string EnvelopeTag() const;
  void ExtractText(std::string& text) const;
  // How many bytes ExtractText gives; they start at FBuffer + 16.
  int32_t TextExtent() const;

  // Armoured text.
  using TTextSink = std::function<void(const char* text, size_t n)>;
  void Encode(int32_t n, std::string& text);
  // The same armour handed to sink in pieces of at most 64 KiB, so that
  // a large one need not be held whole.
  void Encode(int32_t n, const TTextSink& sink);
  // How many characters Encode writes for n bytes.
  static size_t EncodedLength(int32_t n);
  int32_t Decode(std::string_view text);
  void BlockToText(const uint8_t* block, std::string& text) const;
  void ShuffleAlphabet(const uint8_t* data);

  uint8_t FMode = 0;
  std::unique_ptr<uint8_t[]> FBuffer;
  int32_t FCapacity = 0;
  int32_t FDataLen = 0;
  int32_t FTextLen = 0;
  uint8_t FExpand[48];
  uint64_t FSubKeys[16];  // round r+1 in the 48 most significant bits
  char FAlphabet[65];
  TSecretString FKey;

 private:
  void RequirePrepared() const;
  uint64_t Rounds48(uint64_t block) const;
  // The work buffer wiped and given back.
  void DropBuffer() noexcept;

  TFastSchedule FFast;
};

// The standard armour alphabet: Base64 letters and "=".
extern const char kStandardAlphabet[66];

}  // namespace tavrin
