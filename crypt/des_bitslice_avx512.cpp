// The bit-sliced kernel built for AVX-512: 512 blocks at a time. Built
// with that instruction set and run only where the CPU has it.
#include "des_core.h"
#include "des_bitslice_kernel.h"

namespace tavrin::des {

size_t ProcessSlicedAvx512(uint8_t* data, size_t count, const uint8_t expand[48],
                         const uint64_t subkeys[16]) {
  return ProcessSliced<8, TGates::Lookups>(data, count, expand, subkeys);
}

}  // namespace tavrin::des
