#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "shell/errors.hpp"
#include "shell/result.hpp"

namespace selvaro::shell {

// The text every hop fails with once the application has begun to end.
using errors::kApplicationEnding;

// The thread that runs the event loop. Thread contract: post() and call() from any thread;
// beginEnding() on the main thread only.
class MainThread {
 public:
  MainThread();
  virtual ~MainThread() = default;
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  // Queues work for the main thread and returns at once. Work posted once the loop has left
  // may never run, so it must own (or hold weakly) everything it touches.
  virtual void post(std::function<void()> work) = 0;
  virtual bool isCurrent() const = 0;

  // Runs work now when already on the main thread, else posts it.
  void run(std::function<void()> work) {
    if (isCurrent()) {
      work();
    } else {
      post(std::move(work));
    }
  }

  // Runs `work` (returning a Result) on the main thread and hands its result back: at once when
  // called there, else posted and waited for. Once the application is ending a hop fails at once
  // with kApplicationEnding, and callers already waiting are released with that error, so a
  // task waiting here can never hold up the exit.
  template <class F>
  std::invoke_result_t<F&> call(F work) {
    using R = std::invoke_result_t<F&>;
    if (isCurrent()) return work();
    auto slot = std::make_shared<std::optional<R>>();
    // A hop that did not run leaves the slot empty: the application is ending.
    const bool ran =
        postAndWait([slot, work = std::move(work)]() mutable { slot->emplace(work()); });
    std::optional<R>& result = *slot;
    if (!ran || !result) return fail(kApplicationEnding);
    return std::move(*result);
  }

  // From now on hops fail at once and every waiting caller is released. Main thread.
  void beginEnding();
  bool isEnding() const;

 private:
  struct Gate;
  // Posts work and waits until it has run (true) or the application is ending (false). Work
  // that has not started by then never runs.
  bool postAndWait(std::function<void()> work);

  std::shared_ptr<Gate> gate_;
};

}  // namespace selvaro::shell
