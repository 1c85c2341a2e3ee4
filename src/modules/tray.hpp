#pragma once

#include "bridge/module.hpp"
#include "shell/platform.hpp"

namespace selvaro::modules {

// The `tray` module offered to the page.
bridge::Module trayModule();

}  // namespace selvaro::modules
