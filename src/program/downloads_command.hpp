#pragma once

#include <chrono>
#include <string_view>
#include <utility>

#include "shell/clock.hpp"
#include "shell/desktop.hpp"
#include "shell/pace.hpp"

namespace selvaro::program {

// The program's one command of its own, compared exactly and case-sensitively.
inline constexpr std::string_view kOpenDownloadsFolder = "open_downloads_folder";

// Any document may call the command, a frame of another origin too, so a request while the
// folder was shown less than this long ago shows nothing new: a loop of calls opens the file
// manager once, and a user who closed it and asks again a moment later sees it again.
inline constexpr std::chrono::milliseconds kShowFolderInterval{2500};

// Linux: shows the user's download folder in the default file manager, at most once per
// kShowFolderInterval. Whether the file manager starts is not the page's concern; the caller
// answers null either way. Main thread only.
class DownloadsCommand {
 public:
  DownloadsCommand(shell::Desktop& desktop, shell::MonotonicClock clock)
      : desktop_(&desktop), clock_(std::move(clock)) {}

  // True when the folder was asked to be shown, false when it was shown too recently.
  bool run();

 private:
  shell::Desktop* desktop_;
  shell::MonotonicClock clock_;
  shell::PaceAllowance shows_{{.burst = 1, .refill = kShowFolderInterval}};
};

}  // namespace selvaro::program
