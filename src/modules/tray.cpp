#include "modules/tray.hpp"

namespace selvaro::modules {

bridge::Module trayModule() {
  bridge::Module module("tray");
  return module;
}

}  // namespace selvaro::modules
