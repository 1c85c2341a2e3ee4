#pragma once

#include "shell/desktop.hpp"
#include "shell/event_loop.hpp"
#include "shell/task_runner.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace selvaro::shell {

// One desktop platform: what main() picks, and what everything above the shell talks to.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual EventLoop& loop() = 0;
  virtual Windows& windows() = 0;
  virtual Tray& tray() = 0;
  virtual Desktop& desktop() = 0;
  virtual TaskRunner& tasks() = 0;
};

}  // namespace selvaro::shell
