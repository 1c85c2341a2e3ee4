/*
 * Runs queued closures on a fixed set of threads, taken in the order they were queued. spawn()
 * adds work under the lock and wakes one worker; stop() raises the stopping flag, empties the
 * queue and waits for the count of running workers to reach zero. Each worker holds its own
 * reference to the shared state, so the lock and counters outlive the pool if a worker has to be
 * detached.
 */
#include "shell/task_runner.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace selvaro::shell {

struct ThreadPool::State {
  explicit State(std::size_t capacity) : capacity(capacity) {}

  const std::size_t capacity;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<std::function<void()>> queue;
  bool stopping = false;
  std::size_t running = 0;  // workers still inside their loop
  bool abandoned = false;   // a stop() gave up waiting on a stuck task

  void workerLoop() {
    while (true) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        // Tested before the queue is touched, since a worker woken by stop() may find it empty.
        // Leaving the scope releases the lock, which is taken again below.
        if (stopping) break;
        work = std::move(queue.front());
        queue.pop_front();
      }
      work();
      work = nullptr;  // captures die here, before the next wait
    }
    std::lock_guard lock(mutex);
    --running;
    idle.notify_all();
  }
};

ThreadPool::ThreadPool(std::size_t threads, std::size_t queueCapacity)
    : state_(std::make_shared<State>(queueCapacity)) {
  // Counted before the threads start, so an early stop() cannot see zero while workers are still
  // on their way into the loop.
  state_->running = threads;
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    workers_.emplace_back([state = state_] { state->workerLoop(); });
  }
}

ThreadPool::~ThreadPool() {
  if (!state_->abandoned) stop(std::chrono::milliseconds::max());
  for (auto& worker : workers_) {
    if (!worker.joinable()) continue;
    if (state_->abandoned) {
      worker.detach();
    } else {
      worker.join();
    }
  }
}

bool ThreadPool::spawn(std::function<void()> work) {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->stopping && state_->queue.size() < state_->capacity) {
      state_->queue.push_back(std::move(work));
      state_->wake.notify_one();
      return true;
    }
  }
  work = nullptr;  // dropped outside the lock: its captures may answer or post on destruction
  return false;
}

bool ThreadPool::stop(std::chrono::milliseconds deadline) {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    dropped.swap(state_->queue);
  }
  state_->wake.notify_all();
  dropped.clear();  // abandoned work is destroyed here, outside the lock
  bool finished = false;
  {
    std::unique_lock lock(state_->mutex);
    const auto done = [this] { return state_->running == 0; };
    // The largest duration means no deadline and needs the untimed wait, because wait_for would
    // overflow adding it to the current time.
    if (deadline == std::chrono::milliseconds::max()) {
      state_->idle.wait(lock, done);
      finished = true;
    } else {
      finished = state_->idle.wait_for(lock, deadline, done);
    }
    if (!finished) state_->abandoned = true;
  }
  if (finished) {
    // The workers have left their loops, so these joins are short; the joinable test lets stop()
    // be called again.
    for (auto& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
  }
  return finished;
}

}  // namespace selvaro::shell
