// The clipboard watch on an X11 display: sees each copy of CLIPBOARD through
// XFixes, reads it, and owns the selection with the transformed text.
#include "cli/x11_watch.h"

#include "cli/x11_parts.h"

namespace tavrin::cli {
namespace x11 {

// A requestor may vanish in the middle of a transfer: its window's errors
// are expected and end that transfer, not the watch.
int OnXError(Display*, XErrorEvent*) { return 0; }

int OnXIOError(Display*) {
  std::cerr << "tavrin-cli: the X display closed (the session ended); the watch ends\n";
  std::_Exit(kWatchLost);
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
    pollfd fds[2] = {{ConnectionNumber(FDisplay), POLLIN, 0}, {SignalFd(), POLLIN, 0}};
    poll(fds, 2, static_cast<int>(std::min<long long>(left + 1, cap)));
  }
}

void TWatch::ReadSignals() {
  for (const char sig : TakeSignals()) {
    if (sig == SIGUSR1) {
      FPaused = !FPaused;
      Verbose(FPaused ? "paused: copies are left as they are (SIGUSR1 resumes)" : "watching again");
    } else if (sig == SIGUSR2) {
      FUndoAsked = true;  // the loop undoes, between two copies
    } else {
      FQuit = true;
    }
  }
}

milliseconds TWatch::UntilDue(milliseconds limit) const {
  if (!FClearAt) return limit;
  const auto left = std::chrono::duration_cast<milliseconds>(*FClearAt - TClock::now());
  return std::clamp(left, milliseconds(0), limit);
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
    if (ev.xselectionclear.selection == FClipboard) {
      FResult.reset();
      FReplaced.reset();
      FClearAt.reset();
    }
  } else if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
    Continue(ev.xproperty);
  } else if (ev.type == DestroyNotify) {
    std::erase(FReaderWindows, ev.xdestroywindow.window);
  }
}

int TWatch::Process(TCopy copy, bool deliberate) {
  const uint64_t seen = FCopies;
  std::string why;
  std::vector<Atom> targets;
  if (const TRead how = Targets(copy.Taken, seen, targets, why); how != TRead::Whole)
    return TellUnread(how, why, FOptions.Verbose);
  const auto offers = [&targets](Atom a) { return std::find(targets.begin(), targets.end(), a) != targets.end(); };
  if (!offers(FUtf8)) {
    Verbose("a copy without text (no UTF8_STRING) is left as it is");
    return kWatchNothing;
  }
  TSecretString text;
  Atom type = None;
  // Password managers mark what they copy, and watchers their results;
  // only a deliberate act (the one-shot run) processes those. A private
  // copy is not even read; another watcher's result is, after our own is
  // known (the copy we replaced, given back by a watcher that raced us,
  // is answered with our result again).
  const bool watcherResult = offers(FResultMark);
  if (!deliberate && offers(FHint) && Read(FHint, copy.Taken, seen, text, type, why) == TRead::Whole &&
      text == "secret") {
    Verbose(LeftAloneBecause({true, false}, deliberate));
    return kWatchNothing;
  }
  if (const TRead how = Read(FUtf8, copy.Taken, seen, text, type, why); how != TRead::Whole)
    return TellUnread(how, why, FOptions.Verbose);
  // What we serve, given back by a manager or a synchroniser, is no copy:
  // taking it for one would turn it back, and again, without end.
  switch (FOwn.Judge(text)) {
    case TOwnCopy::Ours:
      Wipe(text.data(), text.size());
      Verbose(OwnResultWords());
      return kWatchNothing;
    case TOwnCopy::Restore:
      if (FLast && FCopies == seen && Own(FLast, copy.Taken)) {
        FReplaced = TSecretString(text);
        Verbose(EchoWords(true));
      }
      Wipe(text.data(), text.size());
      return kWatchNothing;
    case TOwnCopy::Leave:
      Wipe(text.data(), text.size());
      Tell(EchoWords(false));
      return kWatchNothing;
    case TOwnCopy::Fresh:
      break;
  }
  if (const char* left = LeftAloneBecause({false, watcherResult}, deliberate)) {
    Wipe(text.data(), text.size());
    Verbose(left);
    return kWatchNothing;
  }
  const size_t read = text.size();
  TSecretString replaced(text);
  int code = kWatchDone;
  std::optional<TTransformed> transformed =
      TransformCopy(FTransform, std::move(text), deliberate, FOptions.Verbose, code);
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
  auto owned = std::make_shared<TResult>(TResult{std::move(result.Text), result.Private, {}});
  owned->Latin1 = Latin1Of(owned->Text);
  const size_t made = owned->Text.size();
  const bool decrypted = owned->Private;
  if (!Own(owned, copy.Taken)) {
    Verbose("a newer copy came while one was processed; its result is dropped");
    return kWatchNothing;
  }
  FOwn.Remember(owned->Text, replaced.View());
  FLast = std::move(owned);
  FReplaced = std::move(replaced);
  Verbose(ReplacementWords(read, made, decrypted));
  return kWatchDone;
}

bool TWatch::Own(std::shared_ptr<const TResult> result, Time at) {
  FResult = std::move(result);
  FOwnedAt = at;
  FReaders.clear();
  FReaderWindows.clear();
  FReplaced.reset();
  XSetSelectionOwner(FDisplay, FClipboard, FWindow, at);
  if (XGetSelectionOwner(FDisplay, FClipboard) != FWindow) {
    FResult.reset();
    FClearAt.reset();
    return false;
  }
  if (FResult->Private && FOptions.ClearAfter > 0)
    FClearAt = TClock::now() + std::chrono::seconds(FOptions.ClearAfter);
  else
    FClearAt.reset();
  return true;
}

void TWatch::Undo() {
  if (!FReplaced || !Owning()) {
    Tell("nothing to undo: the clipboard no longer holds the watch's last result");
    return;
  }
  // The copy as it was, served by us (a new owner, so that managers see it)
  // and known as our own, so that it is never processed again.
  auto back = std::make_shared<TResult>(TResult{std::string(FReplaced->View()), false, {}});
  back->Latin1 = Latin1Of(back->Text);
  const Time now = ServerTime();
  if (!Own(back, now)) return;
  FOwn.Remember(back->Text);
  FLast = std::move(back);
  Verbose("the last replacement is undone: the copy is back as it was");
}

void TWatch::Clear() {
  FClearAt.reset();
  if (!Owning() || !FResult->Private) return;
  // Only the selection we took at FOwnedAt: a newer owner's is later and
  // stays.
  XSetSelectionOwner(FDisplay, FClipboard, None, FOwnedAt);
  FResult.reset();
  FReplaced.reset();
  Verbose("the decrypted text is cleared from the clipboard after " +
          std::to_string(FOptions.ClearAfter) + " s");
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
  FResultMark = Intern(kWatcherResultMark);
  FProperty = Intern("TAVRIN_CLIPBOARD");
  FWatchLock = Intern("_TAVRIN_WATCH");
  // Room for the other fields of a ChangeProperty request.
  FMaxPiece = static_cast<size_t>(XMaxRequestSize(FDisplay)) * 4 - 256;

  FPlain = Intern("text/plain");
  FText = Intern("TEXT");
  FWindow = XCreateSimpleWindow(FDisplay, DefaultRootWindow(FDisplay), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(FDisplay, FWindow, PropertyChangeMask);
  NewReader();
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
    // this program until the next copy (or its time is up).
    if (XGetSelectionOwner(FDisplay, FManager) == None) {
      Verbose("the result is kept here until the next copy");
      while (!FQuit && Owning()) {
        WaitFor({}, nullptr, UntilDue(milliseconds(60000)),
                [this] { return FQuit || !Owning() || FUndoAsked || ClearDue(); });
        if (FUndoAsked) {
          FUndoAsked = false;
          Undo();
        }
        if (ClearDue()) Clear();
      }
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
  ReadSignals();  // a pause asked before we got here
  Verbose(std::string(FPaused ? "paused on " : "watching the clipboard of ") + DisplayString(FDisplay));
  while (!FQuit) {
    WaitFor({}, nullptr, UntilDue(milliseconds(60000)),
            [this] { return FQuit || FPending.has_value() || FUndoAsked || ClearDue(); });
    if (FQuit) continue;
    if (FUndoAsked) {
      FUndoAsked = false;
      Undo();
    }
    if (ClearDue()) Clear();
    if (!FPending) continue;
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
  CatchWatchSignals();
  TWatch watch(display.get(), transform, options);
  return watch.Run();
}

std::optional<std::shared_ptr<void>> HoldX11WatchLock() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return std::shared_ptr<void>();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::shared_ptr<void>();
  const Atom lock = XInternAtom(display, "_TAVRIN_WATCH", False);
  if (XGetSelectionOwner(display, lock) != None) {
    XCloseDisplay(display);
    return std::nullopt;
  }
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, lock, window, CurrentTime);
  XSync(display, False);
  return std::shared_ptr<void>(display, [](void* d) { XCloseDisplay(static_cast<Display*>(d)); });
}

}  // namespace tavrin::cli
