#include "modules/path.hpp"

#include "bridge/scripts/page_scripts.hpp"

namespace selvaro::modules {

bridge::Module pathModule(const shell::PlatformTraits& platform) {
  bridge::Module module("path");
  module.withScript(bridge::scripts::pathModuleScript(platform));
  return module;
}

}  // namespace selvaro::modules
