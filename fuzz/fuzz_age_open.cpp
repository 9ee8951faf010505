// Arbitrary bytes as an age file, binary and as armour, under the test
// kit's X25519 identity and a passphrase: the reader must stay inside its
// input and fail only with its own errors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "age/armour.h"
#include "age/failure.h"
#include "age/file.h"
#include "age/scrypt.h"
#include "age/x25519.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrin;
  static const TAgeX25519Identity key =
      *TAgeX25519Identity::Parse("AGE-SECRET-KEY-1EGTZVFFV20835NWYV6270LXYVK2VKNX2MMDKWYKLMGR48UAWX40Q2P2LM0");
  // A low ceiling: scrypt's cost is not what is fuzzed.
  static const TAgeScryptIdentity passphrase(TSecretString("password"), 12);
  const std::vector<const TAgeIdentity*> ids = {&key, &passphrase};
  try {
    AgeOpen(TAgeBytes(data, size), ids);
  } catch (const TAgeError&) {
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (LooksLikeAgeArmour(text)) {
    try {
      AgeOpen(TAgeArmour(text), ids);
    } catch (const TAgeError&) {
    }
  }
  return 0;
}
