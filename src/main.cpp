// Selvaro Desktop: the platform's web application in a window of its own, with a tray icon.
#include "app/startup.hpp"
#include "platform/gtk/gtk_platform.hpp"

int main() {
  selvaro::platform::gtk::GtkPlatform platform;
  return selvaro::app::runProgram(platform, selvaro::app::compiledBuildSettings());
}
