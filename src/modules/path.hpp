#pragma once

#include "bridge/module.hpp"
#include "shell/platform.hpp"

namespace selvaro::modules {

// The `path` module offered to the page.
bridge::Module pathModule(const shell::PlatformTraits& platform);

}  // namespace selvaro::modules
