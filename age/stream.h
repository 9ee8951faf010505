// The payload: 64 KiB chunks of the plain text, each sealed with
// ChaCha20-Poly1305 under a key derived from the file key and a nonce,
// numbered, the last one marked. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "age/header.h"
#include "system/secret.h"

namespace tavrin {

constexpr size_t kAgeChunk = 64 * 1024;
constexpr size_t kAgeTag = 16;
constexpr size_t kAgeSealedChunk = kAgeChunk + kAgeTag;
constexpr size_t kAgeNonce = 16;

using TAgePayloadKey = TSecretArray<32>;

// The payload key for the file key and the payload's nonce.
void AgePayloadKey(const TAgeFileKey& fileKey, const uint8_t nonce[kAgeNonce], TAgePayloadKey& key);

// Chunk `index` of n <= 64 KiB plain bytes at in, sealed at out (n + 16).
void AgeSealChunk(const TAgePayloadKey& key, uint64_t index, bool final, const uint8_t* in, size_t n, uint8_t* out);
// The plain bytes of a sealed chunk of n bytes (16 < n), at out (n - 16);
// false, and nothing at out to be used, when it does not authenticate.
bool AgeOpenChunk(const TAgePayloadKey& key, uint64_t index, bool final, const uint8_t* in, size_t n, uint8_t* out);

// How a sealed payload of `sealed` bytes (after its nonce) is cut in chunks.
struct TAgeChunks {
  size_t Count = 0;
  size_t Plain = 0;  // the plain text's bytes
};
// Throws TAgeError (Payload) when no payload is so long: none at all, a
// last chunk too short for its tag, or an empty last chunk after others.
TAgeChunks AgeChunksOf(size_t sealed);

// The bytes of a sealed age file wherever they are: in memory, or in the
// letters of armour, decoded as they are asked for. Read from several
// threads at once.
class TAgeSource {
 public:
  virtual ~TAgeSource() = default;
  virtual size_t Size() const = 0;
  // The n bytes from offset (within Size()): where they already are, or
  // decoded into scratch (which it may grow). Throws TAgeError.
  virtual const uint8_t* Read(size_t offset, size_t n, std::vector<uint8_t>& scratch) const = 0;
  // Where in the source's own text the byte at offset is (armour: its
  // letters' place), for callers that let what is read go.
  virtual size_t TextOffset(size_t offset) const { return offset; }
};

// A binary age file in memory.
class TAgeBytes final : public TAgeSource {
 public:
  TAgeBytes(const uint8_t* data, size_t n) : FData(data), FSize(n) {}
  size_t Size() const override { return FSize; }
  const uint8_t* Read(size_t offset, size_t, std::vector<uint8_t>&) const override { return FData + offset; }

 private:
  const uint8_t* FData;
  size_t FSize;
};

}  // namespace tavrin
