// HKDF-SHA-256: extract, then expand one block.
#include "age/hkdf.h"

#include <sodium.h>

#include "system/secret.h"

namespace tavrin {

void HkdfSha256(const uint8_t* ikm, size_t ikmSize, const uint8_t* salt, size_t saltSize,
                std::string_view info, uint8_t out[32]) {
  // An empty salt is HashLen zeros; HMAC pads a short key with zeros anyway.
  TSecretArray<crypto_auth_hmacsha256_BYTES> prk;
  TWiped<crypto_auth_hmacsha256_state> state;
  static const uint8_t kNoSalt[1] = {};
  crypto_auth_hmacsha256_init(&state.Value, saltSize > 0 ? salt : kNoSalt, saltSize);
  crypto_auth_hmacsha256_update(&state.Value, ikm, ikmSize);
  crypto_auth_hmacsha256_final(&state.Value, prk.data());
  const uint8_t counter = 1;
  crypto_auth_hmacsha256_init(&state.Value, prk.data(), prk.Size());
  crypto_auth_hmacsha256_update(&state.Value, reinterpret_cast<const uint8_t*>(info.data()), info.size());
  crypto_auth_hmacsha256_update(&state.Value, &counter, 1);
  crypto_auth_hmacsha256_final(&state.Value, out);
}

}  // namespace tavrin
