// The seam through which the format's independent pieces (payload chunks,
// armour lines) are shared among the caller's threads. Portable.
#pragma once

#include <cstddef>
#include <functional>

namespace tavrin {

// Calls part(0) .. part(parts - 1), each once, perhaps on several threads,
// and returns when all are done. Empty: one after another on the caller.
using TAgeRunParts = std::function<void(size_t parts, const std::function<void(size_t)>& part)>;

inline void RunAgeParts(const TAgeRunParts& run, size_t parts, const std::function<void(size_t)>& part) {
  if (run && parts > 1) {
    run(parts, part);
  } else {
    for (size_t i = 0; i < parts; ++i) part(i);
  }
}

}  // namespace tavrin
