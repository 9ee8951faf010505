// tavrin-cli watch.
#pragma once

#include "age/keys.h"
#include "text/text_cipher.h"

namespace tavrin::cli {

struct TWatchFlags {
  bool Paused, Once, Verbose;
};

// The clipboard watch until a signal ends it; its exit code. Wayland's
// data-control comes first where the compositor has it (under XWayland the
// X11 clipboard is only a bridge to it); else the X display.
// age keys: age armour copied opens, and a text copied is sealed to their
// recipients, when there are any.
int Watch(TTextCipher cipher, const TWatchFlags& flags, const TAgeKeys& age);

}  // namespace tavrin::cli
