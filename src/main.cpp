// Selvaro Desktop: the platform's web application in a window of its own, with a tray icon.
#include "app/startup.hpp"
#include "platform/gtk/gtk_platform.hpp"

int main() {
  const auto build = selvaro::app::compiledBuildSettings();
  return selvaro::app::runProgram(
      [&build]() -> selvaro::shell::Result<std::unique_ptr<selvaro::shell::Platform>> {
        auto platform = selvaro::platform::gtk::GtkPlatform::create(build.desktopEntry);
        if (!platform) return std::unexpected(platform.error());
        return std::unique_ptr<selvaro::shell::Platform>(std::move(*platform));
      },
      build, {}, selvaro::platform::gtk::GtkPlatform::instanceClaim());
}
