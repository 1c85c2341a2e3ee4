#include "program/downloads_command.hpp"

namespace selvaro::program {

void openDownloadsFolder(shell::Desktop& desktop) {
  // A file manager that fails to start is ignored: the page still gets its null.
  desktop.showFolder(desktop.downloadFolder(), [](shell::DesktopResult) {});
}

}  // namespace selvaro::program
