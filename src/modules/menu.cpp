/*
 * Builds the module named "menu" and hands it to the caller.
 */
#include "modules/menu.hpp"

namespace selvaro::modules {

bridge::Module menuModule() {
  bridge::Module module("menu");
  return module;
}

}  // namespace selvaro::modules
