// The parts of the X11 watch, one file each: the copies read
// (x11_transfer), the results served as the selection's owner (x11_serve),
// and the loop (x11_watch). Private to them.
#pragma once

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

#include "cli/watch.h"

namespace tavrin::cli::x11 {


using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long another program may take to answer one step of a transfer.
constexpr milliseconds kStepTime{5000};

// Signals reach the loop through a pipe; the handler only writes a byte.
extern int gSignalPipe[2];

// A requestor may vanish in the middle of a transfer: its window's errors
// are expected and end that transfer, not the watch.
int OnXError(Display*, XErrorEvent*);
int OnXIOError(Display*);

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

}  // namespace tavrin::cli::x11
