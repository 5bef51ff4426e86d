// The threads that help a calling thread with one piece of work, and how many processors there
// are to run them on.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <csignal>

namespace engine {

// Processors this process may run on (its affinity mask), at least 1.
inline int available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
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

}  // namespace engine
