#include "modules/resources.hpp"

namespace selvaro::modules {

bridge::Module resourcesModule() {
  bridge::Module module("resources");
  return module;
}

}  // namespace selvaro::modules
