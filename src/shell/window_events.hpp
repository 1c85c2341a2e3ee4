#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "shell/appearance.hpp"

namespace selvaro::shell {

// What happens to a window, as its platform reports it. Sizes and positions are physical
// pixels (the desktop's logical lengths times the window's scale factor).
namespace window_event {

struct Resized {
  int width = 0;
  int height = 0;
};
struct Moved {
  int x = 0;
  int y = 0;
};
struct Focused {};
struct Blurred {};
struct ScaleChanged {
  double scaleFactor = 1;
  int width = 0;  // the inner size at the new scale
  int height = 0;
};
// The user or the system asked the window to close; sent whether or not the close goes ahead.
struct CloseRequested {};
struct Destroyed {};
struct ThemeChanged {
  ColorScheme scheme = ColorScheme::Light;
};
// Files dragged in from outside the program; positions relative to the window's inner area.
struct DragEntered {
  std::vector<std::string> paths;
  double x = 0;
  double y = 0;
};
struct DragMoved {
  double x = 0;
  double y = 0;
};
struct Dropped {
  std::vector<std::string> paths;
  double x = 0;
  double y = 0;
};
struct DragLeft {};

}  // namespace window_event

using WindowEvent =
    std::variant<window_event::Resized, window_event::Moved, window_event::Focused,
                 window_event::Blurred, window_event::ScaleChanged, window_event::CloseRequested,
                 window_event::Destroyed, window_event::ThemeChanged, window_event::DragEntered,
                 window_event::DragMoved, window_event::Dropped, window_event::DragLeft>;

// Who hears about a window's happenings; set once when the window is created, called on the
// main thread.
struct WindowEventHooks {
  std::function<void(const WindowEvent&)> onEvent;
  // Asked when the user or the system asks the window to close: true keeps it open (somebody
  // took the close over). A window's own close command never asks.
  std::function<bool()> takesOverClose;
};

}  // namespace selvaro::shell
