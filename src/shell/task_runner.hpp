#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace selvaro::shell {

// Runs work off the main thread; asynchronous commands and background tasks go here. Thread
// contract: spawn() from any thread; stop() from the thread that owns the runner.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // Queues work. Once the runner has stopped, the work is dropped unrun, on the calling thread.
  virtual void spawn(std::function<void()> work) = 0;
  // Stops taking work, drops what has not started, and waits up to `deadline` for the work that
  // is running. True when nothing runs any more; false when a task is still stuck.
  virtual bool stop(std::chrono::milliseconds deadline) = 0;
};

// A fixed pool of worker threads. The destructor stops the pool without a deadline unless a
// stop() already gave up on a stuck task; such a worker is then left to finish on its own (it
// holds the pool's shared state, never the pool).
class ThreadPool final : public TaskRunner {
 public:
  explicit ThreadPool(std::size_t threads);
  ~ThreadPool() override;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void spawn(std::function<void()> work) override;
  bool stop(std::chrono::milliseconds deadline) override;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::vector<std::thread> workers_;
};

}  // namespace selvaro::shell
