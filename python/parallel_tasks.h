// Independent tasks shared between the calling thread and worker threads: the module's way of
// spreading the series of an array of any shape over every core.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>

#include "engine/worker_threads.h"

namespace python_module {

// Runs task(i) once for each i in 0 ... count-1, on the calling thread and up to threads-1
// worker threads (engine::WorkerThreads, every signal blocked on them), each taking the next
// index until none is left; returns when every task is done. The first exception a task throws
// stops the handing out of further tasks and is thrown again here, once every thread has ended.
// threads < 2 runs every task on the calling thread.
template <class Task>
void run_tasks(std::size_t count, int threads, const Task& task) {
  struct Queue {
    Queue(const Task& task, std::size_t count) : task(task), count(count) {}

    const Task& task;
    std::size_t count;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::exception_ptr error;

    void drain() {
      for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
        try {
          task(i);
        } catch (...) {
          const std::lock_guard<std::mutex> lock(mutex);
          if (!error) error = std::current_exception();
          next.store(count);
          return;
        }
      }
    }
    static void* work(void* queue) {
      static_cast<Queue*>(queue)->drain();
      return nullptr;
    }
  };
  Queue queue(task, count);
  {
    const std::size_t wanted = std::min(count, static_cast<std::size_t>(std::max(threads, 1)));
    const int helpers = static_cast<int>(wanted) - 1;
    const engine::WorkerThreads workers(&Queue::work, &queue, helpers);
    queue.drain();
  }
  if (queue.error) std::rethrow_exception(queue.error);
}

}  // namespace python_module
