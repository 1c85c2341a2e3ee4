#pragma once

#include "bridge/module.hpp"
#include "shell/platform.hpp"

namespace selvaro::modules {

// The `app` module offered to the page: what the program says about itself.
bridge::Module appModule();

}  // namespace selvaro::modules
