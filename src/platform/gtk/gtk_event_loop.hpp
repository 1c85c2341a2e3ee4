#pragma once

#include <glib.h>

#include <optional>
#include <thread>

#include "shell/event_loop.hpp"

namespace selvaro::platform::gtk {

// The GLib main loop as the shell's event loop. Construct it on the main thread.
class GtkEventLoop final : public shell::EventLoop {
 public:
  GtkEventLoop();
  ~GtkEventLoop() override;

  void post(std::function<void()> work) override;
  bool isCurrent() const override;
  int run(shell::LoopHandlers handlers) override;
  shell::Result<> requestExit(std::optional<int> status) override;

 private:
  std::thread::id mainThread_;
  GMainLoop* loop_;
  bool running_ = false;
  int exitStatus_ = 0;
  shell::LoopHandlers handlers_;
};

}  // namespace selvaro::platform::gtk
