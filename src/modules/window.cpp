#include "modules/window.hpp"

#include "bridge/scripts/page_scripts.hpp"

namespace selvaro::modules {

bridge::Module windowModule() {
  bridge::Module module("window");
  module.withScript(bridge::scripts::windowModuleScript());
  return module;
}

}  // namespace selvaro::modules
