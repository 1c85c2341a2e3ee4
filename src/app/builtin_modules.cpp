#include "app/builtin_modules.hpp"

#include "bridge/scripts/page_scripts.hpp"

namespace selvaro::app {

std::vector<bridge::Module> builtinModules(const shell::PlatformTraits& platform) {
  std::vector<bridge::Module> modules;
  modules.emplace_back("path").withScript(bridge::scripts::pathModuleScript(platform));
  modules.emplace_back("event").withScript(bridge::scripts::eventModuleScript());
  modules.emplace_back("window").withScript(bridge::scripts::windowModuleScript());
  for (const char* name : {"webview", "app", "resources", "image", "menu", "tray"}) {
    modules.emplace_back(name);
  }
  return modules;
}

}  // namespace selvaro::app
