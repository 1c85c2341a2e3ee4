#pragma once

#include <functional>
#include <optional>

#include "shell/main_thread.hpp"
#include "shell/result.hpp"

namespace selvaro::shell {

struct LoopHandlers {
  // The first ready event; runs once on the main thread.
  std::function<void()> onReady;
  // An exit request (status absent when the last window closed); return true to veto.
  std::function<bool(std::optional<int> status)> onExitRequested;
  // After the loop has left: the final exit event and the clean-up.
  std::function<void()> onExit;
};

// The main thread's event loop. Thread contract: run() on the main thread; requestExit() on the
// main thread; post() from any thread (see MainThread).
class EventLoop : public MainThread {
 public:
  using MainThread::run;
  // Hands the calling thread to the loop and returns the exit status once it has left.
  virtual int run(LoopHandlers handlers) = 0;
  // Fails when the loop is not running (not started yet, or already gone).
  virtual Result<> requestExit(std::optional<int> status) = 0;
};

}  // namespace selvaro::shell
