#pragma once

#include "shell/menus.hpp"

namespace selvaro::platform::gtk {

// Page-built menus as GTK menus: pop-ups at the pointer and menu bars in windows.
class GtkMenus final : public shell::Menus {};

}  // namespace selvaro::platform::gtk
