// A copy's slow transform (scrypt's second of work) on a thread of its
// own, so that the window's thread goes on answering: the result comes
// back as a window message, and only the latest work's result is taken.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "ui/clipboard.h"

namespace tavrin {

// The window's message that work is done; its wParam is the work's ticket.
constexpr UINT WM_SLOWWORKDONE = WM_APP + 4;

class TSlowWork {
 public:
  // What the copy becomes, made from copies of everything it needs: it
  // runs on another thread.
  using TWork = std::function<ui::TClipboardResult()>;

  // A result taken back: for the copy of that sequence number, which the
  // one-shot asked for (evenOurs) or the watch; the transform's failure, or
  // its result.
  struct TDone {
    DWORD Sequence = 0;
    bool EvenOurs = false;
    std::exception_ptr Failure;
    ui::TClipboardResult Result;
  };

  TSlowWork() = default;
  ~TSlowWork() { Cancel(); }
  TSlowWork(const TSlowWork&) = delete;
  TSlowWork& operator=(const TSlowWork&) = delete;

  // Starts work for the copy of that sequence number; an earlier work
  // still running is no longer wanted (its result is wiped when it ends).
  void Start(HWND window, DWORD sequence, bool evenOurs, TWork work);
  // The work under way is no longer wanted.
  void Cancel();
  bool Running() const { return FCurrent != nullptr; }
  // Whether the work under way is the one-shot's.
  bool RunningEvenOurs() const;
  // Whether the work under way is the one for that copy and that asker.
  bool RunningFor(DWORD sequence, bool evenOurs) const;
  // On WM_SLOWWORKDONE: the result of the work of that ticket while it is
  // still the one wanted, else nothing.
  std::optional<TDone> Take(WPARAM ticket);

 private:
  struct TJob;
  std::shared_ptr<TJob> FCurrent;
  WPARAM FNextTicket = 1;
};

}  // namespace tavrin
