#pragma once

#include <functional>

namespace selvaro::shell {

// The thread that runs the event loop. post() may be called from any thread.
class MainThread {
 public:
  virtual ~MainThread() = default;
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
};

}  // namespace selvaro::shell
