// The threads a large text's road shares its parts with.
#include "text/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavrin {
namespace {

// Every part once, on any number of threads; the first failure comes back
// once every part has run; a part that asks for more does them itself, as
// does a second caller while the workers are busy.
TEST(Workers, EveryPartOnceAndFailuresComeBack) {
  for (const unsigned threads : {1u, 2u, 5u}) {
    SCOPED_TRACE(threads);
    TWorkers workers(threads);
    std::vector<std::atomic<int>> runs(100);
    workers.Run(runs.size(), [&](size_t i) { ++runs[i]; });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);

    std::atomic<int> ran{0};
    EXPECT_THROW(workers.Run(20,
                             [&](size_t i) {
                               ++ran;
                               if (i % 7 == 3) throw std::runtime_error("part failed");
                             }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 20);

    std::atomic<int> inner{0};
    workers.Run(4, [&](size_t) { workers.Run(3, [&](size_t) { ++inner; }); });
    EXPECT_EQ(inner.load(), 12);

    std::atomic<int> both{0};
    std::thread other([&] {
      for (int k = 0; k < 50; ++k) workers.Run(4, [&](size_t) { ++both; });
    });
    for (int k = 0; k < 50; ++k) workers.Run(4, [&](size_t) { ++both; });
    other.join();
    EXPECT_EQ(both.load(), 400);
  }
}

// Work asked for inside a part of a shared job runs at once on the part's
// own thread, whether the part runs on the caller or on a worker: nothing
// waits on a lock its own thread holds. A job of one part holds no lock,
// and its part may share its own work.
TEST(Workers, NestedWorkRunsInlineOnItsOwnThread) {
  TWorkers workers(4);
  for (const size_t outer : {size_t{6}, size_t{1}}) {
    SCOPED_TRACE(outer);
    std::atomic<int> elsewhere{0}, inner{0};
    workers.Run(outer, [&](size_t) {
      const std::thread::id here = std::this_thread::get_id();
      workers.Run(5, [&](size_t) {
        ++inner;
        if (std::this_thread::get_id() != here) ++elsewhere;
        workers.Run(2, [&](size_t) { ++inner; });
      });
    });
    EXPECT_EQ(inner.load(), static_cast<int>(outer) * 15);
    if (outer > 1) {
      EXPECT_EQ(elsewhere.load(), 0);
    }
  }
}

}  // namespace
}  // namespace tavrin
