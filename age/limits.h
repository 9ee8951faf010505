// The named limits of the age format's reader: each is checked before any
// memory is taken for what it bounds. Portable.
#pragma once

#include <cstddef>

namespace tavrin {

// A header's bytes, from the version line to the MAC line's end.
constexpr size_t kAgeMaxHeaderBytes = 256 * 1024;
// Stanzas in one header; also the most recipients one file is sealed to.
constexpr size_t kAgeMaxStanzas = 1024;
// A header line's bytes without its line feed (a stanza's argument line;
// body lines are 64 letters by the format).
constexpr size_t kAgeMaxLineBytes = 4096;

// The scrypt work factor (log2 N) passphrases are sealed at, as age does.
constexpr int kAgeSealWorkFactor = 18;
// The highest one opened: scrypt takes 2^(factor + 10) bytes in one block,
// 1 GiB at 20. A 32-bit process (2 GiB of address space, not large-address
// aware) gets 512 MiB for 19 (1.8 s under 32-bit Wine) but not 1 GiB.
constexpr int kAgeMaxWorkFactor = sizeof(void*) >= 8 ? 20 : 19;

// An identity or recipients file.
constexpr size_t kAgeMaxKeyFileBytes = 1024 * 1024;

}  // namespace tavrin
