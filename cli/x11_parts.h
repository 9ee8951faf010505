// The parts of the X11 watch, one file each: the copies read
// (x11_transfer), the results served as the selection's owner (x11_serve),
// and the loop (x11_watch). Private to them.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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

#include "cli/latin1.h"
#include "cli/own_texts.h"
#include "cli/watch.h"
#include "cli/watch_signals.h"
#include "system/secret.h"
#include "text/watch_rule.h"

namespace tavrin::cli::x11 {


using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long another program may take to answer one step of a transfer.
constexpr milliseconds kStepTime{5000};
// How long a clipboard manager may take to answer the hand-over at the end.
constexpr milliseconds kHandOverTime{2000};
// How many windows of reads given up stay, for programs still answering there.
constexpr size_t kRetiredReaders = 8;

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
  TSecretString Text;  // wiped when it goes
  bool Private = false;
  std::optional<TSecretString> Latin1;  // the text as STRING, when it fits
};

// One requestor receiving the result in pieces (INCR).
struct TOutgoing {
  Window Requestor;
  Atom Property;
  Atom Type;
  std::shared_ptr<const TResult> Result;  // keeps Data alive
  std::string_view Data;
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
  // Until the next thing the loop does by itself (clearing), or limit.
  milliseconds UntilDue(milliseconds limit) const;

  // Owner side.
  void Serve(const XSelectionRequestEvent& r);
  bool Answer(const XSelectionRequestEvent& r, Atom property);
  bool AnswerEach(const XSelectionRequestEvent& r);
  void Continue(const XPropertyEvent& e);
  bool Owning() const { return FResult && XGetSelectionOwner(FDisplay, FClipboard) == FWindow; }
  // Owns the clipboard with a result from the time at; false when a newer
  // owner has it.
  bool Own(std::shared_ptr<const TResult> result, Time at);
  void FinishTransfers();
  void HandOver();
  // The safety net: the copy replaced put back (SIGUSR2), decrypted text
  // cleared when its time is up.
  void Undo();
  bool ClearDue() const { return FClearAt && TClock::now() >= *FClearAt; }
  void Clear();
  // The program a window belongs to, as its WM_CLASS or process names it;
  // empty when it does not say.
  std::string ProgramOf(Window window);
  std::string NameOf(Window window);
  // Whether a copy's owner is a program that read our result: the same
  // client (resource base) as one of the windows that asked for its text.
  std::optional<unsigned long> CardinalOf(Window window, Atom property);

  // Requestor side: reads have a window of their own, made anew after a
  // read that did not end whole, so that a late answer never reaches the next.
  TRead Read(Atom target, Time at, uint64_t seen, TSecretString& data, Atom& type, std::string& why);
  TRead ReadWhole(Atom target, Time at, uint64_t seen, TSecretString& data, Atom& type,
                  std::string& why);
  TRead Targets(Time at, uint64_t seen, std::vector<Atom>& targets, std::string& why);
  void NewReader();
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
  bool FUndoAsked = false;  // SIGUSR2 came, the loop undoes
  Window FWindow = None;    // owns our results and the watch's lock
  Window FReader = None;    // receives the copies read
  std::vector<Window> FRetired;  // of reads given up, oldest first
  int FFixesEvent = 0;
  size_t FMaxPiece = 0;
  Atom FClipboard = None, FManager = None, FSaveTargets = None, FTargets = None, FTimestamp = None,
       FUtf8 = None, FTextPlain = None, FPlain = None, FText = None, FIncr = None, FHint = None,
       FMultiple = None, FProperty = None, FWatchLock = None, FResultMark = None;

  std::optional<TCopy> FPending;  // the latest copy seen, not handled yet
  uint64_t FCopies = 0;           // copies seen so far: a newer one makes a result stale
  std::shared_ptr<const TResult> FResult;  // while we own the clipboard
  std::shared_ptr<const TResult> FLast;    // what we put there last, owned or not
  Time FOwnedAt = CurrentTime;
  std::vector<TOutgoing> FOutgoing;
  TOwnText FOwn;                               // what we serve, whoever serves it again
  std::optional<TSecretString> FReplaced;      // the copy FResult replaced, for an undo
  std::optional<TClock::time_point> FClearAt;  // when decrypted text leaves the clipboard
  std::vector<std::string> FReaders;           // programs that read the result, by name
  std::vector<Window> FReaderWindows;          // and the windows they read it with
};

}  // namespace tavrin::cli::x11
