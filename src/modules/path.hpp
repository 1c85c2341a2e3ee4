#pragma once

#include "bridge/module.hpp"
#include "shell/platform.hpp"

namespace selvaro::modules {

// The `path` module offered to the page: lexical path handling with the platform's separator,
// and the well-known folders of the desktop and the application.
bridge::Module pathModule(const shell::PlatformTraits& platform);

}  // namespace selvaro::modules
