// libsodium made ready once, before its first use. Portable.
#pragma once

namespace tavrin {

// Throws std::runtime_error when libsodium cannot start (no random source).
void EnsureSodium();

}  // namespace tavrin
