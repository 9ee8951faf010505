// The clipboard watch on a Wayland compositor that has the data-control
// protocol: each new copy replaced by what a transform makes of it.
#pragma once

#include <optional>
#include <string>

#include "cli/watch.h"

namespace tavrin::cli {

// Watches the clipboard of the compositor WAYLAND_DISPLAY names until
// SIGINT, SIGTERM or SIGHUP (or, once, until the next copy); returns the exit
// code. Without a compositor to reach, or one without data-control, nothing
// is watched: no code, and why tells the reason in words for a person.
std::optional<int> WatchWaylandClipboard(const TTransform& transform, const TWatchOptions& options,
                                         std::string& why);

}  // namespace tavrin::cli
