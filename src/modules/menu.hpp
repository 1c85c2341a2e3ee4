#pragma once

#include "bridge/module.hpp"
#include "shell/platform.hpp"

namespace selvaro::modules {

// The `menu` module offered to the page.
bridge::Module menuModule();

}  // namespace selvaro::modules
