// Selvaro Desktop: the platform's web application in a window of its own, with a tray icon.
#include "app/startup.hpp"
#include "platform/gtk/gtk_platform.hpp"

int main() {
  return selvaro::app::runProgram(
      []() -> selvaro::shell::Result<std::unique_ptr<selvaro::shell::Platform>> {
        auto platform = selvaro::platform::gtk::GtkPlatform::create();
        if (!platform) return std::unexpected(platform.error());
        return std::unique_ptr<selvaro::shell::Platform>(std::move(*platform));
      },
      selvaro::app::compiledBuildSettings());
}
