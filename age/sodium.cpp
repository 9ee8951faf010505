// libsodium made ready once.
#include "age/sodium.h"

#include <sodium.h>

#include <stdexcept>

namespace tavrin {

void EnsureSodium() {
  // Safe on several threads at once, and cheap once done.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start (no source of random bytes)");
}

}  // namespace tavrin
