#pragma once

#include "bridge/module.hpp"
#include "modules/menu/model.hpp"
#include "shell/tray.hpp"

namespace selvaro::modules {

// The `tray` module offered to the page: icons on the platform's tray, whose menus reach as the
// menu module's do.
bridge::Module trayModule(shell::Tray& tray, MenuReach reach);

}  // namespace selvaro::modules
