// Threads that share one job's parts with its caller.
#include "text/workers.h"

#include <algorithm>
#include <memory>
#include <system_error>

namespace tavrin {

namespace {

// The workers whose job this thread is in (as their caller or as one of
// them): a part that asks them for more does it alone, without touching
// the lock its own caller may hold.
thread_local const TWorkers* tInJobOf = nullptr;

// Sets tInJobOf for a scope.
class TInJob {
 public:
  explicit TInJob(const TWorkers* workers) : FBefore(tInJobOf) { tInJobOf = workers; }
  ~TInJob() { tInJobOf = FBefore; }
  TInJob(const TInJob&) = delete;
  TInJob& operator=(const TInJob&) = delete;

 private:
  const TWorkers* FBefore;
};

}  // namespace

TWorkers::TWorkers(unsigned threads) : FCount(std::max(threads, 1u)) {}

void TWorkers::Start() {
  // A system that makes no more threads leaves the work to those made.
  try {
    for (unsigned i = 1; i < FCount; ++i) FThreads.emplace_back([this] { Loop(); });
  } catch (const std::system_error&) {
  }
  // Each thread is running before the job that made it ends: a process
  // that exits while one is still being made tears it down half made
  // (under Wine that thread then writes a client error to stderr).
  std::unique_lock lock(FMutex);
  FIdle.wait(lock, [&] { return FStarted == FThreads.size(); });
}

TWorkers::~TWorkers() {
  {
    std::lock_guard lock(FMutex);
    FStop = true;
  }
  FWake.notify_all();
  for (std::thread& t : FThreads) t.join();
}

void TWorkers::Work(TJob& job) {
  for (;;) {
    size_t i;
    {
      std::lock_guard lock(FMutex);
      if (job.Next >= job.Parts) return;
      i = job.Next++;
    }
    try {
      (*job.Part)(i);
    } catch (...) {
      std::lock_guard lock(FMutex);
      if (!job.Error) job.Error = std::current_exception();
    }
  }
}

void TWorkers::Loop() {
  uint64_t seen = 0;
  std::unique_lock lock(FMutex);
  ++FStarted;
  FIdle.notify_all();
  for (;;) {
    FWake.wait(lock, [&] { return FStop || (FJob != nullptr && FGeneration != seen); });
    if (FStop) return;
    seen = FGeneration;
    TJob& job = *FJob;
    ++FBusy;
    lock.unlock();
    {
      const TInJob inJob(this);
      Work(job);
    }
    lock.lock();
    if (--FBusy == 0) FIdle.notify_all();
  }
}

// The same on the caller alone.
void TWorkers::RunHere(size_t parts, const std::function<void(size_t)>& part) {
  TJob job{&part, parts, 0, nullptr};
  Work(job);
  if (job.Error) std::rethrow_exception(job.Error);
}

void TWorkers::Run(size_t parts, const std::function<void(size_t)>& part) {
  if (tInJobOf == this) {
    RunHere(parts, part);
    return;
  }
  std::unique_lock running(FRunning, std::try_to_lock);
  if (!running || FCount == 1 || parts < 2) {
    // Alone: the lock is not kept while the parts run.
    if (running) running.unlock();
    RunHere(parts, part);
    return;
  }
  if (FThreads.empty()) {
    Start();
    if (FThreads.empty()) {
      running.unlock();
      RunHere(parts, part);
      return;
    }
  }
  TJob job{&part, parts, 0, nullptr};
  const TInJob inJob(this);
  {
    std::lock_guard lock(FMutex);
    FJob = &job;
    ++FGeneration;
  }
  FWake.notify_all();
  Work(job);
  {
    // Once every part is taken no worker joins the job: wait for those in it.
    std::unique_lock lock(FMutex);
    FJob = nullptr;
    FIdle.wait(lock, [&] { return FBusy == 0; });
  }
  if (job.Error) std::rethrow_exception(job.Error);
}

namespace {

unsigned DefaultThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

std::mutex& WorkersMutex() {
  static std::mutex m;
  return m;
}

// Never destroyed: its threads wait until the process ends.
TWorkers*& Workers() {
  static TWorkers* w = nullptr;
  return w;
}

}  // namespace

TWorkers& RoadWorkers() {
  std::lock_guard lock(WorkersMutex());
  if (Workers() == nullptr) Workers() = new TWorkers(DefaultThreads());
  return *Workers();
}

void SetRoadThreads(unsigned threads) {
  std::lock_guard lock(WorkersMutex());
  delete Workers();
  Workers() = new TWorkers(threads == 0 ? DefaultThreads() : threads);
}

}  // namespace tavrin
