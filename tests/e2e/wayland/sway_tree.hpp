#pragma once

// The windows (views) of the running sway, read from its tree over IPC (swaymsg, SWAYSOCK) as a
// panel or task switcher reads them.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace selvaro::testing {

struct SwayView {
  pid_t pid = -1;
  std::string appId;  // the xdg_toplevel's app_id
  std::string title;
  bool visible = false;
  bool focused = false;
};

// Every view in the tree, tiled or floating; empty when sway does not answer.
std::vector<SwayView> swayViews();
// The views of process `pid`.
std::vector<SwayView> swayViewsOf(pid_t pid);
// The one view of `pid`, or nullopt when it has none or several.
std::optional<SwayView> swayViewOf(pid_t pid);
// Runs a sway command (as `swaymsg <command>`); true when sway carried it out.
bool swayCommand(const std::string& command);

}  // namespace selvaro::testing
