// The threads that help a calling thread with one piece of work, how many processors there are
// to run them on, and the one way work is shared among them (share_work).
#pragma once

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <exception>
#include <mutex>

namespace engine {

// Processors this process may run on (its affinity mask), at least 1.
inline int available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

// The threads a computation asked for: `threads` when above 0, else one per processor.
inline int threads_or_processors(int threads) {
  return threads > 0 ? threads : available_processors();
}

// Up to kMax threads running routine(argument) beside the calling thread. They start with every
// signal blocked, so that every signal sent to the process is handled on the calling thread and
// a handler never runs beside it on another; a thread that cannot be started is done without.
// They are joined when this object goes, on every way out (an unwinding caller included): the
// routine must come to its end by then.
class WorkerThreads {
 public:
  static constexpr int kMax = 64;

  WorkerThreads(void* (*routine)(void*), void* argument, int wanted) {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    while (count_ < wanted && count_ < kMax &&
           pthread_create(&ids_[count_], nullptr, routine, argument) == 0) {
      ++count_;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  ~WorkerThreads() {
    for (int i = 0; i < count_; ++i) pthread_join(ids_[i], nullptr);
  }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  int count() const { return count_; }

 private:
  pthread_t ids_[kMax] = {};
  int count_ = 0;
};

// Runs task(state, i) once for each i in 0 ... count-1, on the calling thread and up to
// threads-1 worker threads (WorkerThreads: every signal blocked on them), each taking the next
// index until none is left; returns when every task is done. Each thread that takes a task first
// makes its own state, make_state() (scratch memory it keeps for all its tasks, say), and passes
// it to each of its tasks. The first exception a task or make_state throws (a failed allocation
// among them) stops the handing out of further tasks and is thrown again here, on the calling
// thread, once every thread has ended: it never ends the process. threads < 2 runs every task on
// the calling thread.
template <class MakeState, class Task>
void share_work(std::size_t count, int threads, const MakeState& make_state, const Task& task) {
  struct Queue {
    Queue(const MakeState& make_state, const Task& task, std::size_t count)
        : make_state(make_state), task(task), count(count) {}

    const MakeState& make_state;
    const Task& task;
    std::size_t count;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::exception_ptr error;

    void drain() {
      std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      try {
        auto state = make_state();
        for (; i < count; i = next.fetch_add(1)) task(state, i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!error) error = std::current_exception();
        next.store(count);
      }
    }
    static void* work(void* queue) {
      // The C++ library's per-thread state (what a throw needs) is made here, at the start:
      // made first by a throw when memory ran out, its failure would end the process.
      static_cast<void>(std::uncaught_exceptions());
      static_cast<Queue*>(queue)->drain();
      return nullptr;
    }
  };
  Queue queue(make_state, task, count);
  {
    const std::size_t wanted = std::min({count, static_cast<std::size_t>(std::max(threads, 1)),
                                         std::size_t{WorkerThreads::kMax + 1}});
    const int helpers = static_cast<int>(wanted) - 1;
    const WorkerThreads workers(&Queue::work, &queue, helpers);
    queue.drain();
  }
  if (queue.error) std::rethrow_exception(queue.error);
}

// The same without a state: task(i) once for each i.
template <class Task>
void share_work(std::size_t count, int threads, const Task& task) {
  share_work(
      count, threads, [] { return 0; }, [&task](int, std::size_t i) { task(i); });
}

}  // namespace engine
