#pragma once

#include "bridge/module.hpp"
#include "shell/platform.hpp"

namespace selvaro::modules {

// The `window` module offered to the page.
bridge::Module windowModule();

}  // namespace selvaro::modules
