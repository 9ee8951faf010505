// The bit-sliced block path: the portable kernel (64 blocks a word) and the
// choice, made once from the CPU, of the widest kernel it can run.
#include "des_core.h"
#include "des_bitslice_kernel.h"

namespace tavrin::des {

// Counts are in blocks. Fewer than 64 are left untouched with a return of 0, and any remainder
// after full batches is the caller's.
size_t ProcessSlicedPortable(uint8_t* data, size_t count, const uint8_t expand[48],
                             const uint64_t subkeys[16]) {
  return ProcessSliced<1>(data, count, expand, subkeys);
}

bool SlicePathSupported(TSlicePath path) {
#if defined(__i386__) || defined(__x86_64__)
  // Fills in the CPU data that the checks below read, which matters if this runs before static
  // constructors have finished.
  __builtin_cpu_init();
  switch (path) {
    case TSlicePath::Portable:
      return true;
    case TSlicePath::Sse2:
      return __builtin_cpu_supports("sse2");
    case TSlicePath::Avx2:
      return __builtin_cpu_supports("avx2");
    case TSlicePath::Avx512:
      return __builtin_cpu_supports("avx512f");
  }
  return false;
#else
  return path == TSlicePath::Portable;
#endif
}

TSlicePath BestSlicePath() {
  // Initialised once, even with several threads calling; the first supported path in this
  // widest-first list wins.
  static const TSlicePath best = [] {
    for (TSlicePath p : {TSlicePath::Avx512, TSlicePath::Avx2, TSlicePath::Sse2})
      if (SlicePathSupported(p)) return p;
    return TSlicePath::Portable;
  }();
  return best;
}

const char* SlicePathName(TSlicePath path) {
  switch (path) {
    case TSlicePath::Portable:
      return "portable (64 blocks)";
    case TSlicePath::Sse2:
      return "SSE2 (128 blocks)";
    case TSlicePath::Avx2:
      return "AVX2 (256 blocks)";
    case TSlicePath::Avx512:
      return "AVX-512 (512 blocks)";
  }
  return "?";
}

// Does not check the CPU: callers must pass a path that SlicePathSupported accepts, or the kernel
// may hit an illegal instruction.
size_t ProcessBlocksSliced(uint8_t* data, size_t count, const uint8_t expand[48],
                           const uint64_t subkeys[16], TSlicePath path) {
  switch (path) {
#if defined(__i386__) || defined(__x86_64__)
    case TSlicePath::Avx512:
      return ProcessSlicedAvx512(data, count, expand, subkeys);
    case TSlicePath::Avx2:
      return ProcessSlicedAvx2(data, count, expand, subkeys);
    case TSlicePath::Sse2:
      return ProcessSlicedSse2(data, count, expand, subkeys);
#endif
    default:
      return ProcessSlicedPortable(data, count, expand, subkeys);
  }
}

size_t ProcessBlocksSliced(uint8_t* data, size_t count, const uint8_t expand[48],
                           const uint64_t subkeys[16]) {
  // The widest kernel first, then narrower ones for what is left.
  size_t done = 0;
  // Needs the enumerators numbered by width with Portable at 0, and takes narrower paths as
  // supported wherever a wider one is. Starting from AVX-512, 1000 blocks go as 512, 256, 128 and
  // 64, so 960 is returned and 40 remain for the caller.
  for (int p = static_cast<int>(BestSlicePath()); p >= 0; --p)
    done += ProcessBlocksSliced(data + 8 * done, count - done, expand, subkeys,
                                static_cast<TSlicePath>(p));
  return done;
}

}  // namespace tavrin::des
