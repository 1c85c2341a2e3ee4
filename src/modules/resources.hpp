#pragma once

#include "bridge/module.hpp"
#include "shell/platform.hpp"

namespace selvaro::modules {

// The `resources` module offered to the page: a page closes what it created.
bridge::Module resourcesModule();

}  // namespace selvaro::modules
