// The clipboard watch on an X11 display: each new copy replaced by what a
// transform makes of it, and served until the next copy.
#pragma once

#include "cli/watch.h"

namespace tavrin::cli {

// Watches the display DISPLAY names until SIGINT, SIGTERM or SIGHUP (or,
// once, until the result is kept); returns the exit code.
int WatchX11Clipboard(const TTransform& transform, const TWatchOptions& options);

}  // namespace tavrin::cli
