// The engine's one work-sharing helper: every task once, each thread's state its own, and a
// failure on any thread back on the calling one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/worker_threads.h"

namespace engine {
namespace {

TEST(ShareWork, EveryTaskRunsOnceForAnyThreadCount) {
  for (const int threads : {0, 1, 3, 8, 200}) {
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{1000}}) {
      std::vector<std::atomic<int>> runs(count);
      share_work(count, threads, [&](std::size_t i) { runs[i].fetch_add(1); });
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(runs[i].load(), 1)
            << "threads " << threads << ", count " << count << ", task " << i;
      }
    }
  }
}

// Each thread makes its state once and is the only one to use it: a state shared between two
// threads, or made anew per task, would show in the counts.
TEST(ShareWork, EachThreadKeepsItsOwnState) {
  struct State {
    std::thread::id owner = std::this_thread::get_id();
    int tasks = 0;
  };
  std::mutex mutex;
  std::atomic<int> foreign{0};
  std::atomic<int> done{0};
  std::vector<std::unique_ptr<State>> states;
  share_work(
      400, 4,
      [&] {
        auto state = std::make_unique<State>();
        const std::lock_guard<std::mutex> lock(mutex);
        states.push_back(std::move(state));
        return states.back().get();
      },
      [&](State* state, std::size_t) {
        if (state->owner != std::this_thread::get_id()) foreign.fetch_add(1);
        ++state->tasks;
        done.fetch_add(1);
      });
  EXPECT_EQ(foreign.load(), 0);
  EXPECT_EQ(done.load(), 400);
  EXPECT_GE(states.size(), 1u);
  EXPECT_LE(states.size(), 4u);  // at most one per thread
  int total = 0;
  for (const auto& state : states) total += state->tasks;
  EXPECT_EQ(total, 400);
}

// A failure in a task or in making a state, on a worker or on the calling thread, comes back as
// the exception itself and stops the handing out of further tasks.
TEST(ShareWork, AFailureReachesTheCaller) {
  std::atomic<int> ran{0};
  EXPECT_THROW(share_work(100000, 4,
                          [&](std::size_t i) {
                            ran.fetch_add(1);
                            if (i == 10) throw std::bad_alloc();
                          }),
               std::bad_alloc);
  EXPECT_LT(ran.load(), 100000);

  std::atomic<int> made{0};
  EXPECT_THROW(share_work(
                   1000, 4,
                   [&] {
                     if (made.fetch_add(1) == 0) throw std::runtime_error("no scratch");
                     return 0;
                   },
                   [](int, std::size_t) {}),
               std::runtime_error);
}

}  // namespace
}  // namespace engine
