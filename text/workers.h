// Threads that share one job's parts with its caller: the long steps of a
// large text's road run on every core. Portable.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrin {

class TWorkers {
 public:
  // `threads` in all, the caller's among them.
  explicit TWorkers(unsigned threads);
  ~TWorkers();
  TWorkers(const TWorkers&) = delete;
  TWorkers& operator=(const TWorkers&) = delete;

  unsigned Threads() const { return FCount; }
  // Calls part(0) .. part(parts - 1), each once, on the caller and the
  // workers; returns when all are done, rethrowing the first failure.
  // A caller that finds the workers busy (another thread's job) does its
  // parts alone; so does a part that asks for more, at once, on its own
  // thread.
  void Run(size_t parts, const std::function<void(size_t)>& part);

 private:
  struct TJob {
    const std::function<void(size_t)>* Part;
    size_t Parts;
    size_t Next = 0;  // under FMutex
    std::exception_ptr Error;
  };
  void Loop();
  // The threads are made for the first job that has parts for them.
  void Start();
  // Takes the job's parts until none is left.
  void Work(TJob& job);
  void RunHere(size_t parts, const std::function<void(size_t)>& part);

  std::mutex FRunning;  // held by the one caller whose job the workers share
  std::mutex FMutex;
  std::condition_variable FWake, FIdle;
  TJob* FJob = nullptr;
  uint64_t FGeneration = 0;
  unsigned FBusy = 0;  // workers inside a job
  size_t FStarted = 0;  // workers that have begun their loop
  bool FStop = false;
  unsigned FCount;
  std::vector<std::thread> FThreads;
};

// The process's workers: as many threads as cores, at most 8, unless set.
TWorkers& RoadWorkers();
// For measuring and testing: the threads the road uses from now on (1: the
// caller only; 0: the default). Not to be called while a road runs.
void SetRoadThreads(unsigned threads);

}  // namespace tavrin
