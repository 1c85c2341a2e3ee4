#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/event_loop.hpp"

namespace selvaro::platform::gtk {

// The GLib main loop as the shell's event loop. Construct it on the main thread. Once an exit has
// been asked for, further requests (a second Quit, SIGTERM, the last window closing) find it
// already ending, up to the end of the clean-up; only before run() and after it has returned is
// there no loop to ask.
class GtkEventLoop final : public shell::EventLoop {
 public:
  GtkEventLoop();
  // Runs or releases whatever is still posted, so nothing posted leaks.
  ~GtkEventLoop() override;

  // Runs the work posted here that has not run yet, and what it posts in turn (bounded): after
  // the clean-up, work that releases objects (a window's deleter, a scheme's answer) still runs.
  // Nothing else of the main context is dispatched, so no D-Bus call or window event is handled
  // while the program ends.
  void runLeftovers();

  void post(std::function<void()> work) override;
  bool isCurrent() const override;
  int run(shell::LoopHandlers handlers) override;
  shell::Result<> requestExit(std::optional<int> status) override;

 private:
  std::thread::id mainThread_;
  GMainLoop* loop_;
  static gboolean onPosted(gpointer self);
  // Runs the posted work queued so far, in order; false when there was none.
  bool runQueued();

  enum class State { NotStarted, Running, Ending, Left };
  std::mutex postedMutex_;
  std::deque<std::function<void()>> posted_;
  guint postedSource_ = 0;  // the idle source that runs posted work, while one is attached
  State state_ = State::NotStarted;
  int exitStatus_ = 0;
  shell::LoopHandlers handlers_;
};

}  // namespace selvaro::platform::gtk
