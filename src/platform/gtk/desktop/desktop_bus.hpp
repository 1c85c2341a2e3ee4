#pragma once

#include <functional>
#include <memory>

namespace selvaro::platform::gtk {

// Follows the session bus that the tray, notifications, the colour scheme and the instance name
// live on. GLib's shared connection ends the process (SIGTERM) when the bus goes away; a desktop
// program keeps its window and page instead, so the connection is told not to, and `gone` runs
// once, on the main loop, when the bus has gone. Nothing here waits on the bus.
class DesktopBusWatch {
 public:
  explicit DesktopBusWatch(std::function<void()> gone);
  ~DesktopBusWatch();
  DesktopBusWatch(const DesktopBusWatch&) = delete;
  DesktopBusWatch& operator=(const DesktopBusWatch&) = delete;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace selvaro::platform::gtk
