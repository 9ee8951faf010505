// The clipboard watch on an X11 display: each new copy replaced by what a
// transform makes of it, and served until the next copy.
#pragma once

#include <memory>
#include <optional>

#include "cli/watch.h"

namespace tavrin::cli {

// Watches the display DISPLAY names until SIGINT, SIGTERM or SIGHUP (or,
// once, until the result is kept); returns the exit code.
int WatchX11Clipboard(const TTransform& transform, const TWatchOptions& options);

// The X11 watch's lock on the display DISPLAY names, held for a Wayland
// watch while the handle lives: that display is its compositor's XWayland,
// whose clipboard is the same. Nothing when another watch holds it; an
// empty handle when there is no X display to lock.
std::optional<std::shared_ptr<void>> HoldX11WatchLock();

}  // namespace tavrin::cli
