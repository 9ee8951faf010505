#include "shell/slow_work.h"

#include <mutex>
#include <thread>

namespace tavrin {

// Shared by the window's side and the thread: whichever lets go last frees
// it, the result wiped with it.
struct TSlowWork::TJob {
  WPARAM Ticket = 0;
  DWORD Sequence = 0;
  bool EvenOurs = false;
  std::mutex Mutex;
  bool Done = false;  // under Mutex, with the two below
  std::exception_ptr Failure;
  ui::TClipboardResult Result;
};

void TSlowWork::Start(HWND window, DWORD sequence, bool evenOurs, TWork work) {
  Cancel();
  auto job = std::make_shared<TJob>();
  job->Ticket = FNextTicket++;
  job->Sequence = sequence;
  job->EvenOurs = evenOurs;
  FCurrent = job;
  std::thread([job, window, work = std::move(work)]() mutable {
    ui::TClipboardResult result;
    std::exception_ptr failure;
    try {
      result = work();
    } catch (...) {
      failure = std::current_exception();
    }
    // The copies it was given go with it, here and now.
    work = nullptr;
    {
      const std::lock_guard<std::mutex> hold(job->Mutex);
      job->Result = std::move(result);
      job->Failure = failure;
      job->Done = true;
    }
    // A window gone, or a work no longer wanted: the message finds nothing.
    PostMessageW(window, WM_SLOWWORKDONE, job->Ticket, 0);
  }).detach();
}

void TSlowWork::Cancel() { FCurrent.reset(); }

bool TSlowWork::RunningEvenOurs() const { return FCurrent && FCurrent->EvenOurs; }

bool TSlowWork::RunningFor(DWORD sequence, bool evenOurs) const {
  return FCurrent && FCurrent->Sequence == sequence && FCurrent->EvenOurs == evenOurs;
}

std::optional<TSlowWork::TDone> TSlowWork::Take(WPARAM ticket) {
  if (!FCurrent || FCurrent->Ticket != ticket) return std::nullopt;
  const std::shared_ptr<TJob> job = FCurrent;
  const std::lock_guard<std::mutex> hold(job->Mutex);
  if (!job->Done) return std::nullopt;
  FCurrent.reset();
  TDone done;
  done.Sequence = job->Sequence;
  done.EvenOurs = job->EvenOurs;
  done.Failure = job->Failure;
  done.Result = std::move(job->Result);
  return done;
}

}  // namespace tavrin
