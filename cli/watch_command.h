// tavrin-cli watch.
#pragma once

#include "age/keys.h"
#include "cli/keys.h"
#include "cli/text_io.h"

namespace tavrin::cli {

// The watch's exit codes, as --help lists them.
constexpr char kWatchExitCodes[] =
    "Exit codes: 0 ended by a signal (or --once done); 1 --once: nothing to process, or it stays "
    "as copied;\n"
    "2 cannot start: usage, no store, entry or display, or another watch runs (trying again mends "
    "nothing);\n"
    "3 the display or compositor went away while watching.";

struct TWatchFlags {
  bool Paused, Once, Verbose;
  int ClearAfter;  // seconds, or 0
};

// The clipboard watch until a signal ends it; its exit code. Wayland's
// data-control comes first where the compositor has it (under XWayland the
// X11 clipboard is only a bridge to it); else the X display. Keys that
// cannot be read at the start are a configuration error (kError), which
// trying again does not mend. age keys: age armour copied opens, and a text
// copied is sealed to their recipients, when there are any.
int Watch(const KeyOptions& keys, const TTextIo& io, const TWatchFlags& flags, const TAgeKeys& age);

}  // namespace tavrin::cli
