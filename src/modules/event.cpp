#include "modules/event.hpp"

#include "bridge/scripts/page_scripts.hpp"

namespace selvaro::modules {

bridge::Module eventModule() {
  bridge::Module module("event");
  module.withScript(bridge::scripts::eventModuleScript());
  return module;
}

}  // namespace selvaro::modules
