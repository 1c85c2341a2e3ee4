#include "modules/image.hpp"

namespace selvaro::modules {

bridge::Module imageModule() {
  bridge::Module module("image");
  return module;
}

}  // namespace selvaro::modules
