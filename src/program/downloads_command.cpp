#include "program/downloads_command.hpp"

namespace selvaro::program {

bool DownloadsCommand::run() {
  if (!shows_.take(clock_())) return false;
  // A file manager that fails to start is ignored: the page still gets its null.
  desktop_->showFolder(desktop_->downloadFolder(), [](shell::DesktopResult) {});
  return true;
}

}  // namespace selvaro::program
