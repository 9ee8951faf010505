// The clipboard watch on an X11 display: sees each copy of CLIPBOARD through
// XFixes, reads it, and owns the selection with the transformed text.
#include "cli/x11_watch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin::cli {
namespace {

using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long another program may take to answer one step of a transfer.
constexpr milliseconds kStepTime{5000};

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


struct TCloseDisplay {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using TDisplay = std::unique_ptr<Display, TCloseDisplay>;

struct TFreeX {
  void operator()(unsigned char* p) const { XFree(p); }
};

// The result we own, shared with the transfers still sending it.
struct TResult {
  std::string Text;
  bool Private = false;
};

// One requestor receiving the result in pieces (INCR).
struct TOutgoing {
  Window Requestor;
  Atom Property;
  Atom Type;
  std::shared_ptr<const TResult> Result;
  size_t Offset = 0;
  TClock::time_point Deadline;
};

// A copy seen and not yet handled: its owner and the time it took the
// selection.
struct TCopy {
  Window Owner = None;
  Time Taken = CurrentTime;
};

class TWatch {
 public:
  TWatch(Display* display, const TTransform& transform, const TWatchOptions& options)
      : FDisplay(display), FTransform(transform), FOptions(options), FPaused(options.Paused) {}

  int Run();

 private:
  // Waits, serving every request meanwhile, until an event wanted accepts
  // arrives (it is given back), stop holds, or the time is up.
  bool WaitFor(const std::function<bool(const XEvent&)>& wanted, XEvent* got, milliseconds limit,
               const std::function<bool()>& stop = {});
  void Dispatch(const XEvent& ev);
  void ReadSignals();

  // Owner side.
  void Serve(const XSelectionRequestEvent& r);
  bool Answer(const XSelectionRequestEvent& r, Atom property);
  bool AnswerEach(const XSelectionRequestEvent& r);
  void Continue(const XPropertyEvent& e);
  bool Owning() const { return FResult && XGetSelectionOwner(FDisplay, FClipboard) == FWindow; }
  void FinishTransfers();
  void HandOver();

  // Requestor side.
  bool Read(Atom target, Time at, std::string& data, Atom& type, std::string& why);
  std::vector<Atom> Targets(Time at, std::string& why);
  Time ServerTime();

  // One copy: read, transform, and owned when no newer copy came.
  int Process(TCopy copy, bool deliberate);

  Atom Intern(const char* name) { return XInternAtom(FDisplay, name, False); }
  void Verbose(const std::string& line) const {
    if (FOptions.Verbose) Tell(line);
  }

  Display* FDisplay;
  const TTransform& FTransform;
  const TWatchOptions& FOptions;
  bool FPaused;
  bool FQuit = false;
  Window FWindow = None;
  int FFixesEvent = 0;
  size_t FMaxPiece = 0;
  Atom FClipboard = None, FManager = None, FSaveTargets = None, FTargets = None, FTimestamp = None,
       FUtf8 = None, FTextPlain = None, FIncr = None, FHint = None, FMultiple = None, FProperty = None, FWatchLock = None;

  std::optional<TCopy> FPending;  // the latest copy seen, not handled yet
  uint64_t FCopies = 0;           // copies seen so far: a newer one makes a result stale
  std::shared_ptr<const TResult> FResult;
  Time FOwnedAt = CurrentTime;
  std::vector<TOutgoing> FOutgoing;
};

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

void TWatch::Serve(const XSelectionRequestEvent& r) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = FDisplay;
  reply.requestor = r.requestor;
  reply.selection = r.selection;
  reply.target = r.target;
  reply.time = r.time;
  // Clients of old name no property: the target is the property then.
  const Atom property = r.property != None ? r.property : r.target;
  const bool ours = r.selection == FClipboard && FResult && (r.time == CurrentTime || r.time >= FOwnedAt);
  bool given = false;
  if (ours) given = r.target == FMultiple ? r.property != None && AnswerEach(r) : Answer(r, property);
  reply.property = given ? property : None;
  XSendEvent(FDisplay, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(FDisplay);
}

bool TWatch::Answer(const XSelectionRequestEvent& r, Atom property) {
  if (r.target == FTargets) {
    std::vector<Atom> targets{FTargets, FTimestamp, FMultiple, FUtf8, FTextPlain};
    if (FResult->Private) targets.push_back(FHint);
    XChangeProperty(FDisplay, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
    return true;
  }
  if (r.target == FTimestamp) {
    const long at = static_cast<long>(FOwnedAt);
    XChangeProperty(FDisplay, r.requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&at), 1);
    return true;
  }
  if (r.target == FHint && FResult->Private) {
    static const char kSecret[] = "secret";
    XChangeProperty(FDisplay, r.requestor, property, FUtf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kSecret), sizeof kSecret - 1);
    return true;
  }
  if (r.target != FUtf8 && r.target != FTextPlain) return false;
  const std::string& text = FResult->Text;
  if (text.size() <= FMaxPiece) {
    XChangeProperty(FDisplay, r.requestor, property, r.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    return true;
  }
  // Too large for one request: in pieces, each when the requestor has
  // taken the one before (deleted the property).
  XSelectInput(FDisplay, r.requestor, PropertyChangeMask);
  const long size = static_cast<long>(text.size());
  XChangeProperty(FDisplay, r.requestor, property, FIncr, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&size), 1);
  FOutgoing.push_back({r.requestor, property, r.target, FResult, 0, TClock::now() + kStepTime});
  return true;
}

// Several targets in one request (clipboard managers ask so): the
// property lists target and property pairs; a pair refused gets None.
bool TWatch::AnswerEach(const XSelectionRequestEvent& r) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(FDisplay, r.requestor, r.property, 0, 0x10000, False, AnyPropertyType, &type, &format,
                         &items, &after, &raw) != Success || !raw)
    return false;
  const std::unique_ptr<unsigned char, TFreeX> owned(raw);
  if (format != 32 || items % 2 != 0) return false;
  std::vector<Atom> pairs(items);
  std::memcpy(pairs.data(), raw, items * sizeof(Atom));  // Xlib hands 32-bit items as longs
  for (size_t i = 0; i < items; i += 2) {
    XSelectionRequestEvent one = r;
    one.target = pairs[i];
    one.property = pairs[i + 1];
    if (one.target == FMultiple || one.property == None || !Answer(one, one.property)) pairs[i] = None;
  }
  XChangeProperty(FDisplay, r.requestor, r.property, type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
  return true;
}

void TWatch::Continue(const XPropertyEvent& e) {
  const auto it = std::find_if(FOutgoing.begin(), FOutgoing.end(), [&e](const TOutgoing& o) {
    return o.Requestor == e.window && o.Property == e.atom;
  });
  if (it == FOutgoing.end()) return;
  const std::string& text = it->Result->Text;
  const size_t n = std::min(FMaxPiece, text.size() - std::min(it->Offset, text.size()));
  // The last piece is empty: it tells the requestor the text is whole.
  XChangeProperty(FDisplay, e.window, e.atom, it->Type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data() + std::min(it->Offset, text.size())),
                  static_cast<int>(n));
  XFlush(FDisplay);
  if (n == 0) {
    XSelectInput(FDisplay, e.window, NoEventMask);
    FOutgoing.erase(it);
    return;
  }
  it->Offset += n;
  it->Deadline = TClock::now() + kStepTime;
}

Time TWatch::ServerTime() {
  // A zero-length append changes nothing but tells the server's time.
  XChangeProperty(FDisplay, FWindow, FProperty, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent ev;
  if (WaitFor([this](const XEvent& e) { return e.type == PropertyNotify && e.xproperty.window == FWindow &&
                                                e.xproperty.atom == FProperty; },
              &ev, kStepTime))
    return ev.xproperty.time;
  return CurrentTime;
}

bool TWatch::Read(Atom target, Time at, std::string& data, Atom& type, std::string& why) {
  data.clear();
  XDeleteProperty(FDisplay, FWindow, FProperty);
  XConvertSelection(FDisplay, FClipboard, target, FProperty, FWindow, at);
  XEvent ev;
  if (!WaitFor([this](const XEvent& e) { return e.type == SelectionNotify && e.xselection.requestor == FWindow; },
               &ev, kStepTime, [this] { return FQuit; })) {
    why = FQuit ? "the watch was told to end" : "its program did not answer in time";
    return false;
  }
  if (ev.xselection.property == None) {
    why = "its program gave no such text (it may have ended)";
    return false;
  }
  // The property whole, and taken away: an empty one after INCR ends it.
  const auto take = [this](std::string& out, Atom& kind, bool& empty) {
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(FDisplay, FWindow, FProperty, 0, 0x1fffffff, True, AnyPropertyType, &kind, &format,
                           &items, &after, &raw) != Success)
      return false;
    const std::unique_ptr<unsigned char, TFreeX> owned(raw);
    // Xlib hands 32-bit items as longs.
    const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    if (raw) out.append(reinterpret_cast<const char*>(raw), items * unit);
    empty = items == 0;
    return true;
  };
  bool empty = false;
  if (!take(data, type, empty)) {
    why = "its text could not be read from the display";
    return false;
  }
  if (type != FIncr) return true;
  // In pieces: each arrives as a new value of the property, which taking
  // it (deleting) asks for the next; an empty piece ends the text.
  data.clear();
  for (;;) {
    if (!WaitFor([this](const XEvent& e) { return e.type == PropertyNotify && e.xproperty.window == FWindow &&
                                                  e.xproperty.atom == FProperty &&
                                                  e.xproperty.state == PropertyNewValue; },
                 &ev, kStepTime, [this] { return FQuit; })) {
      why = FQuit ? "the watch was told to end" : "its program stopped sending the text half-way";
      return false;
    }
    if (!take(data, type, empty)) {
      why = "its text could not be read from the display";
      return false;
    }
    if (empty) return true;
  }
}

std::vector<Atom> TWatch::Targets(Time at, std::string& why) {
  std::string data;
  Atom type = None;
  std::vector<Atom> targets;
  if (!Read(FTargets, at, data, type, why)) return targets;
  const size_t n = data.size() / sizeof(long);
  for (size_t i = 0; i < n; ++i) {
    long atom;
    std::memcpy(&atom, data.data() + i * sizeof(long), sizeof atom);
    targets.push_back(static_cast<Atom>(atom));
  }
  return targets;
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

void TWatch::FinishTransfers() {
  WaitFor({}, nullptr, kStepTime, [this] { return FOutgoing.empty(); });
  if (!FOutgoing.empty()) Tell("a program stopped taking the result half-way; its transfer is dropped");
}

void TWatch::HandOver() {
  if (!Owning()) {
    FinishTransfers();
    return;
  }
  if (XGetSelectionOwner(FDisplay, FManager) == None) {
    FinishTransfers();
    Tell("no clipboard manager runs: the result leaves the clipboard with this program "
         "(paste it before, or start a clipboard manager)");
    return;
  }
  // The manager takes copies of the targets we list, then answers.
  std::vector<Atom> targets{FUtf8, FTextPlain};
  if (FResult->Private) targets.push_back(FHint);
  XChangeProperty(FDisplay, FWindow, FProperty, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
  XConvertSelection(FDisplay, FManager, FSaveTargets, FProperty, FWindow, FOwnedAt);
  XEvent ev;
  const bool answered = WaitFor(
      [this](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == FWindow && e.xselection.selection == FManager;
      },
      &ev, milliseconds(3 * kStepTime));
  FinishTransfers();
  if (answered && ev.xselection.property != None)
    Verbose("the result is handed to the clipboard manager");
  else
    Tell("the clipboard manager did not take the result: it leaves the clipboard with this program");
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

}  // namespace

int WatchX11Clipboard(const TTransform& transform, const TWatchOptions& options) {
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
