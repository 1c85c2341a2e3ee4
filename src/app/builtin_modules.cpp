/*
 * Builds the shell's own modules into one vector, in which the order of the pushes is the order
 * the caller sees. The platform traits go to the path module alone; the other factories take no
 * arguments.
 */
#include "app/builtin_modules.hpp"

#include "modules/app.hpp"
#include "modules/event.hpp"
#include "modules/image.hpp"
#include "modules/menu.hpp"
#include "modules/path.hpp"
#include "modules/resources.hpp"
#include "modules/tray.hpp"
#include "modules/webview.hpp"
#include "modules/window.hpp"

namespace selvaro::app {

std::vector<bridge::Module> builtinModules(const shell::PlatformTraits& platform) {
  // Returned by value, so the caller owns the modules.
  std::vector<bridge::Module> modules;
  modules.push_back(modules::pathModule(platform));
  modules.push_back(modules::eventModule());
  modules.push_back(modules::windowModule());
  modules.push_back(modules::webviewModule());
  modules.push_back(modules::appModule());
  modules.push_back(modules::resourcesModule());
  modules.push_back(modules::imageModule());
  modules.push_back(modules::menuModule());
  modules.push_back(modules::trayModule());
  return modules;
}

}  // namespace selvaro::app
