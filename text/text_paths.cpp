// The choice of the byte steps' vector width.
#include "text/text_paths.h"

#include <initializer_list>

namespace tavrin {

bool TextPathSupported(TTextPath path) {
#if defined(__i386__) || defined(__x86_64__)
  // Fills in the CPU data the checks below read, so that they hold even when called during static
  // initialisation.
  __builtin_cpu_init();
  switch (path) {
    case TTextPath::Portable:
      return true;
    case TTextPath::Sse2:
      return __builtin_cpu_supports("sse2");
    case TTextPath::Avx2:
      return __builtin_cpu_supports("avx2");
    case TTextPath::Avx512:
      // All three or nothing: a CPU with the foundation and BW but no VBMI gives false here, and
      // BestTextPath goes on to try Avx2.
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi");
  }
  return false;
#else
  return path == TTextPath::Portable;
#endif
}

TTextPath BestTextPath() {
  static const TTextPath best = [] {
    // Widest first, since the first supported path is returned; another order could settle on a
    // narrower one.
    for (TTextPath p : {TTextPath::Avx512, TTextPath::Avx2, TTextPath::Sse2})
      if (TextPathSupported(p)) return p;
    return TTextPath::Portable;
  }();
  return best;
}

const char* TextPathName(TTextPath path) {
  switch (path) {
    case TTextPath::Portable:
      return "portable";
    case TTextPath::Sse2:
      return "SSE2";
    case TTextPath::Avx2:
      return "AVX2";
    case TTextPath::Avx512:
      return "AVX-512";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

}  // namespace tavrin
