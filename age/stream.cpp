// The payload's chunks: nonces of an 11-byte big-endian counter and a last
// byte that marks the final chunk.
#include "age/stream.h"

#include <sodium.h>

#include "age/failure.h"
#include "age/hkdf.h"

namespace tavrin {
namespace {

// Derives the payload key, seals and opens single chunks, and works out how a sealed payload is
// cut. Each chunk's nonce holds its index and final mark, so opening needs the same two values as
// sealing, and a moved or cut-off chunk fails to authenticate. Index 258 puts 1 and 2 in nonce
// bytes 9 and 10.
void ChunkNonce(uint64_t index, bool final, uint8_t nonce[12]) {
  for (int i = 0; i < 3; ++i) nonce[i] = 0;
  for (int i = 0; i < 8; ++i) nonce[3 + i] = static_cast<uint8_t>(index >> (56 - 8 * i));
  nonce[11] = final ? 1 : 0;
}

}  // namespace

void AgePayloadKey(const TAgeFileKey& fileKey, const uint8_t nonce[kAgeNonce], TAgePayloadKey& key) {
  HkdfSha256(fileKey.data(), fileKey.Size(), nonce, kAgeNonce, "payload", key.data());
}

void AgeSealChunk(const TAgePayloadKey& key, uint64_t index, bool final, const uint8_t* in, size_t n, uint8_t* out) {
  uint8_t nonce[12];
  ChunkNonce(index, final, nonce);
  // The tag goes right after the n sealed bytes, where AgeOpenChunk looks for it.
  crypto_aead_chacha20poly1305_ietf_encrypt_detached(out, out + n, nullptr, in, n, nullptr, 0, nullptr, nonce,
                                                     key.data());
}

bool AgeOpenChunk(const TAgePayloadKey& key, uint64_t index, bool final, const uint8_t* in, size_t n, uint8_t* out) {
  uint8_t nonce[12];
  ChunkNonce(index, final, nonce);
  // n must be at least 16, or the subtraction wraps around.
  return crypto_aead_chacha20poly1305_ietf_decrypt_detached(out, nullptr, in, n - kAgeTag, in + n - kAgeTag, nullptr, 0,
                                                            nonce, key.data()) == 0;
}

TAgeChunks AgeChunksOf(size_t sealed) {
  if (sealed == 0) throw TAgeError(TAgeFailure::Payload, "age payload: no chunk after the nonce (the file is cut short)");
  TAgeChunks c;
  // Rounds up: 65569 sealed bytes make 2 chunks, the last of 17 bytes, and 65537 plain bytes.
  c.Count = (sealed + kAgeSealedChunk - 1) / kAgeSealedChunk;
  const size_t last = sealed - (c.Count - 1) * kAgeSealedChunk;
  if (last < kAgeTag)
    throw TAgeError(TAgeFailure::Payload, "age payload: the last chunk is shorter than its 16-byte tag (the file is cut short)");
  // A lone tag is valid as the only chunk: an empty plain text.
  if (last == kAgeTag && c.Count > 1)
    throw TAgeError(TAgeFailure::Payload, "age payload: an empty final chunk after others, which the format forbids");
  c.Plain = sealed - c.Count * kAgeTag;
  return c;
}

}  // namespace tavrin
