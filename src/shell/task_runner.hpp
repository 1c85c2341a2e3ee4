#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace selvaro::shell {

// Tasks a pool holds waiting to start: far more than the program ever queues, so a page that
// floods it with calls meets a refusal instead of a queue that keeps growing.
inline constexpr std::size_t kMaxQueuedTasks = 4096;

// Runs work off the main thread; asynchronous commands and background tasks go here. Thread
// contract: spawn() from any thread; stop() from the thread that owns the runner.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // Queues work; false when it is refused, because the runner has stopped or its queue is full.
  // Refused work is dropped unrun, on the calling thread.
  virtual bool spawn(std::function<void()> work) = 0;
  // Stops taking work, drops what has not started, and waits up to `deadline` for the work that
  // is running. True when nothing runs any more; false when a task is still stuck.
  virtual bool stop(std::chrono::milliseconds deadline) = 0;
};

// A fixed pool of worker threads, holding at most `queueCapacity` tasks waiting to start. The
// destructor stops the pool without a deadline unless a stop() already gave up on a stuck task;
// such a worker is then left to finish on its own (it holds the pool's shared state, never the
// pool).
class ThreadPool final : public TaskRunner {
 public:
  explicit ThreadPool(std::size_t threads, std::size_t queueCapacity = kMaxQueuedTasks);
  ~ThreadPool() override;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  bool spawn(std::function<void()> work) override;
  bool stop(std::chrono::milliseconds deadline) override;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::vector<std::thread> workers_;
};

}  // namespace selvaro::shell
