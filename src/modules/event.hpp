#pragma once

#include "bridge/module.hpp"
#include "shell/platform.hpp"

namespace selvaro::modules {

// The `event` module offered to the page.
bridge::Module eventModule();

}  // namespace selvaro::modules
