// The scan at the heart of run-length packing: where, past plain bytes, the
// packing must look closer. Portable, with vector forms for the CPUs that
// have them.
#pragma once

#include <cstddef>

#include "text/text_paths.h"

namespace tavrin {

// The first i in [from, to) where p[i] is 0xFF or five bytes the same
// start (p[i] to p[i + 4], with i + 4 < n); to when there is none. to <= n.
size_t NextPackStop(const char* p, size_t from, size_t to, size_t n);
// The same on one path only (which the CPU must support).
size_t NextPackStop(const char* p, size_t from, size_t to, size_t n, TTextPath path);

}  // namespace tavrin
