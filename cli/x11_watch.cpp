// The clipboard watch on an X11 display: sees each copy of CLIPBOARD through
// XFixes, reads it, and owns the selection with the transformed text.
#include "cli/x11_watch.h"

#include "cli/x11_parts.h"

namespace tavrin::cli {
namespace x11 {

// Signals reach the loop through a pipe; the handler only writes a byte.
int gSignalPipe[2] = {-1, -1};
void OnSignal(int sig) {
  const char c = static_cast<char>(sig);
  [[maybe_unused]] const ssize_t n = write(gSignalPipe[1], &c, 1);
}

// A requestor may vanish in the middle of a transfer: its window's errors
// are expected and end that transfer, not the watch.
int OnXError(Display*, XErrorEvent*) { return 0; }

int OnXIOError(Display*) {
  std::cerr << "tavrin-cli: the X display closed (the session ended); the watch ends\n";
  std::_Exit(kWatchDone);
}

bool TWatch::WaitFor(const std::function<bool(const XEvent&)>& wanted, XEvent* got, milliseconds limit,
                     const std::function<bool()>& stop) {
  const auto deadline = TClock::now() + limit;
  for (;;) {
    while (XPending(FDisplay)) {
      XEvent ev;
      XNextEvent(FDisplay, &ev);
      if (wanted && wanted(ev)) {
        if (got) *got = ev;
        return true;
      }
      Dispatch(ev);
    }
    ReadSignals();
    if (stop && stop()) return false;
    const auto now = TClock::now();
    if (now >= deadline) return false;
    // A round trip in stop() may have queued events the socket no longer shows.
    if (XQLength(FDisplay) > 0) continue;
    // Transfers that stopped asking are dropped at their deadline.
    std::erase_if(FOutgoing, [now](const TOutgoing& o) { return o.Deadline < now; });
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - now).count();
    // Idle, the watch sleeps until an event, a signal or its deadline; a
    // transfer under way is looked at each second for its own deadline.
    const long long cap = FOutgoing.empty() ? left + 1 : 1000;
    pollfd fds[2] = {{ConnectionNumber(FDisplay), POLLIN, 0}, {gSignalPipe[0], POLLIN, 0}};
    poll(fds, 2, static_cast<int>(std::min<long long>(left + 1, cap)));
  }
}

void TWatch::ReadSignals() {
  char signals[16];
  ssize_t n;
  while ((n = read(gSignalPipe[0], signals, sizeof signals)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (signals[i] == SIGUSR1) {
        FPaused = !FPaused;
        Verbose(FPaused ? "paused: copies are left as they are (SIGUSR1 resumes)" : "watching again");
      } else {
        FQuit = true;
      }
    }
  }
}

void TWatch::Dispatch(const XEvent& ev) {
  if (ev.type == FFixesEvent + XFixesSelectionNotify) {
    const auto& e = reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev);
    // Our own result is no copy; nor is a program ending that owned one:
    // what it copied may still be read from us.
    if (e.selection != FClipboard || e.owner == FWindow || e.owner == None) return;
    ++FCopies;
    FPending = TCopy{e.owner, e.selection_timestamp};
  } else if (ev.type == SelectionRequest) {
    Serve(ev.xselectionrequest);
  } else if (ev.type == SelectionClear) {
    if (ev.xselectionclear.selection == FClipboard) FResult.reset();
  } else if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
    Continue(ev.xproperty);
  }
}

int TWatch::Process(TCopy copy, bool deliberate) {
  const uint64_t seen = FCopies;
  std::string why;
  const std::vector<Atom> targets = Targets(copy.Taken, why);
  if (targets.empty()) {
    if (!FQuit) Tell(UnreadCopyWords(why));
    return kWatchError;
  }
  const auto offers = [&targets](Atom a) { return std::find(targets.begin(), targets.end(), a) != targets.end(); };
  if (!offers(FUtf8)) {
    Verbose("a copy without text (no UTF8_STRING) is left as it is");
    return kWatchNothing;
  }
  std::string text;
  Atom type = None;
  // Password managers mark what they copy; only a deliberate act (the
  // one-shot run) processes it.
  if (!deliberate && offers(FHint) && Read(FHint, copy.Taken, text, type, why) && text == "secret") {
    Verbose("a copy marked private is left as it is");
    return kWatchNothing;
  }
  if (!Read(FUtf8, copy.Taken, text, type, why)) {
    if (!FQuit) Tell(UnreadCopyWords(why));
    return kWatchError;
  }
  const size_t read = text.size();
  int code = kWatchDone;
  std::optional<TTransformed> transformed = TransformCopy(FTransform, std::move(text), FOptions.Verbose, code);
  if (!transformed) return code;
  TTransformed& result = *transformed;
  // A later copy always wins: the result replaces only the copy it was made
  // of. The server refuses the selection to a time older than a newer
  // owner's, which closes the gap between this test and the taking.
  const Window owner = XGetSelectionOwner(FDisplay, FClipboard);
  if (FCopies != seen || (owner != copy.Owner && owner != None)) {
    Verbose("a newer copy came while one was processed; its result is dropped");
    return kWatchNothing;
  }
  auto owned = std::make_shared<TResult>(TResult{std::move(result.Text), result.Private});
  const size_t made = owned->Text.size();
  const bool decrypted = owned->Private;
  FResult = std::move(owned);
  FOwnedAt = copy.Taken;
  XSetSelectionOwner(FDisplay, FClipboard, FWindow, copy.Taken);
  if (XGetSelectionOwner(FDisplay, FClipboard) != FWindow) {
    FResult.reset();
    Verbose("a newer copy came while one was processed; its result is dropped");
    return kWatchNothing;
  }
  Verbose(ReplacementWords(read, made, decrypted));
  return kWatchDone;
}

int TWatch::Run() {
  int fixesError = 0;
  if (!XFixesQueryExtension(FDisplay, &FFixesEvent, &fixesError)) {
    Tell("the X display has no XFixes extension, which the watch needs to see copies");
    return kWatchError;
  }
  FClipboard = Intern("CLIPBOARD");
  FManager = Intern("CLIPBOARD_MANAGER");
  FSaveTargets = Intern("SAVE_TARGETS");
  FTargets = Intern("TARGETS");
  FTimestamp = Intern("TIMESTAMP");
  FUtf8 = Intern("UTF8_STRING");
  FTextPlain = Intern("text/plain;charset=utf-8");
  FIncr = Intern("INCR");
  FMultiple = Intern("MULTIPLE");
  FHint = Intern("x-kde-passwordManagerHint");
  FProperty = Intern("TAVRIN_CLIPBOARD");
  FWatchLock = Intern("_TAVRIN_WATCH");
  // Room for the other fields of a ChangeProperty request.
  FMaxPiece = static_cast<size_t>(XMaxRequestSize(FDisplay)) * 4 - 256;

  FWindow = XCreateSimpleWindow(FDisplay, DefaultRootWindow(FDisplay), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(FDisplay, FWindow, PropertyChangeMask);
  XFixesSelectSelectionInput(FDisplay, FWindow, FClipboard, XFixesSetSelectionOwnerNotifyMask);

  if (FOptions.Once) {
    const Window owner = XGetSelectionOwner(FDisplay, FClipboard);
    if (owner == None) {
      Tell("the clipboard holds nothing to process");
      return kWatchNothing;
    }
    const Time now = ServerTime();
    const int code = Process({owner, now}, true);
    if (code != kWatchDone) return code;
    // The result lasts only as long as someone keeps it: a manager, or
    // this program until the next copy.
    if (XGetSelectionOwner(FDisplay, FManager) == None) {
      Verbose("the result is kept here until the next copy");
      while (!FQuit && Owning()) WaitFor({}, nullptr, milliseconds(60000), [this] { return FQuit || !Owning(); });
    }
    HandOver();
    return kWatchDone;
  }

  // Two watches would turn each other's results back and forth.
  if (XGetSelectionOwner(FDisplay, FWatchLock) != None) {
    Tell("another tavrin-cli watch already runs on this display");
    return kWatchError;
  }
  XSetSelectionOwner(FDisplay, FWatchLock, FWindow, CurrentTime);
  Verbose(std::string(FPaused ? "paused on " : "watching the clipboard of ") + DisplayString(FDisplay));
  while (!FQuit) {
    WaitFor({}, nullptr, milliseconds(60000), [this] { return FQuit || FPending.has_value(); });
    if (FQuit || !FPending) continue;
    const TCopy copy = *FPending;
    FPending.reset();
    if (FPaused) {
      Verbose("paused: a copy is left as it is");
      continue;
    }
    Process(copy, false);
  }
  HandOver();
  return kWatchDone;
}

}  // namespace x11

int WatchX11Clipboard(const TTransform& transform, const TWatchOptions& options) {
  using namespace x11;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland)
      Tell("watch works on X11 only: this Wayland session has no X display (DISPLAY is not set); "
           "run it under XWayland");
    else
      Tell("watch needs an X11 display: DISPLAY is not set");
    return kWatchError;
  }
  const TDisplay display(XOpenDisplay(nullptr));
  if (!display) {
    Tell(std::string("cannot open the X display ") + name + " (is the session running, and DISPLAY right?)");
    return kWatchError;
  }
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnXIOError);
  if (pipe(gSignalPipe) != 0) {
    Tell(std::string("cannot make the signal pipe: ") + std::strerror(errno));
    return kWatchError;
  }
  for (int fd : gSignalPipe) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaction(sig, &action, nullptr);
  TWatch watch(display.get(), transform, options);
  const int code = watch.Run();
  for (int fd : gSignalPipe) close(fd);
  return code;
}

}  // namespace tavrin::cli
