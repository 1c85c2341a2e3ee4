#pragma once

#include "bridge/module.hpp"
#include "shell/platform.hpp"

namespace selvaro::modules {

// The `image` module offered to the page.
bridge::Module imageModule();

}  // namespace selvaro::modules
