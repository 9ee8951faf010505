// tavrin-cli watch: the clipboard watch of the session's display, with
// the one transform of the text road.
#include "cli/watch_command.h"

#include <cstdlib>
#include <iostream>
#include <optional>
#include <utility>

#include "cli/failure.h"
#include "cli/followed_keys.h"
#include "cli/watch.h"
#include "system/secret.h"
#include "text/transform.h"
#ifdef TAVRIN_X11_WATCH
#include "cli/x11_watch.h"
#endif
#ifdef TAVRIN_WAYLAND_WATCH
#include "cli/wayland_watch.h"
#endif

namespace tavrin::cli {

int Watch(const KeyOptions& keys, const TTextIo& io, const TWatchFlags& flags, const TAgeKeys& age) {
#if defined(TAVRIN_X11_WATCH) || defined(TAVRIN_WAYLAND_WATCH)
  std::optional<TFollowedKeys> followed;
  try {
    followed.emplace(keys, io);
  } catch (const Failure& f) {
    throw Failure{kError,
                  f.message};  // no entry is no armour elsewhere; here the unit must not retry
  }
  // The clipboard's text is UTF-8 whatever the locale: the program's road.
  const TTransform transform = [&](TSecretString text, bool deliberate) {
    TTransformed result;
    TUtf8Copy copy(text);
    TTransformOptions options;
    options.Age = &age;
    options.Watching = !deliberate;
    // The store's keys by its entry's kind, then the options' own.
    TTransformResult done = Transform(followed->Keys(flags.Verbose), copy, options);
    Wipe(text.data(), text.size());
    if (done.Refused()) {
      result.Refused = done.Reason;
      result.Code = done.Refusal == TRefusal::CutShort || done.Refusal == TRefusal::Unopened ? kNotArmour : kError;
      return result;
    }
    result.Text = std::move(done.Text);
    result.Private = done.Opened;
    return result;
  };
  const tavrin::cli::TWatchOptions options{flags.Paused, flags.Once, flags.Verbose,
                                           flags.ClearAfter};
#ifdef TAVRIN_WAYLAND_WATCH
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) {
    std::string why;
#ifdef TAVRIN_X11_WATCH
    // The session's XWayland shows the same clipboard: an X11 watch there
    // is refused while this one runs, and this one while an X11 watch does.
    std::optional<std::shared_ptr<void>> x11Lock;
    if (!flags.Once) {
      x11Lock = HoldX11WatchLock();
      if (!x11Lock) {
        Tell(std::string("another tavrin-cli watch already runs on this session's X display ") +
             std::getenv("DISPLAY") + " (its XWayland)");
        return kWatchError;
      }
    }
#endif
    if (const std::optional<int> code = tavrin::cli::WatchWaylandClipboard(transform, options, why)) return *code;
#ifdef TAVRIN_X11_WATCH
    x11Lock.reset();
    const char* x11 = std::getenv("DISPLAY");
    if (!x11 || !*x11) throw Failure{kError, why + "; run the watch under XWayland (with DISPLAY set)"};
    if (flags.Verbose) std::cerr << "tavrin-cli: " << why << "; the X11 clipboard of XWayland is watched\n";
#else
    throw Failure{kError, why + "; this tavrin-cli was built without the X11 watch, which XWayland would need"};
#endif
  }
#endif
#ifdef TAVRIN_X11_WATCH
  return tavrin::cli::WatchX11Clipboard(transform, options);
#else
  throw Failure{kError, "watch needs a Wayland compositor with data-control (WAYLAND_DISPLAY is not set); this "
                        "tavrin-cli was built without the X11 watch (install libx11-dev and libxfixes-dev, and "
                        "build again)"};
#endif
#else
  (void)keys;
  (void)io;
  (void)flags;
  (void)age;
  throw Failure{kError, "this tavrin-cli was built without the watch (install libx11-dev and libxfixes-dev, or "
                        "libwayland-dev, and build again)"};
#endif
}

}  // namespace tavrin::cli
