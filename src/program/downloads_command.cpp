#include "program/downloads_command.hpp"

namespace selvaro::program {

bool DownloadsCommand::run() {
  const shell::SteadyTime now = clock_();
  if (lastShown_ && now - *lastShown_ < kShowFolderInterval) return false;
  lastShown_ = now;
  // A file manager that fails to start is ignored: the page still gets its null.
  desktop_->showFolder(desktop_->downloadFolder(), [](shell::DesktopResult) {});
  return true;
}

}  // namespace selvaro::program
