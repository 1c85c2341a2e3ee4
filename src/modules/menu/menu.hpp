#pragma once

#include "bridge/module.hpp"
#include "modules/menu/model.hpp"
#include "shell/menus.hpp"

namespace selvaro::modules {

// The `menu` module offered to the page: its menus reach the platform's menus and the program's
// menu handlers; `about` is what the default menu's About entry shows.
bridge::Module menuModule(MenuReach reach, shell::AboutInfo about);

}  // namespace selvaro::modules
