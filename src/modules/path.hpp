#pragma once

#include <string>

#include "bridge/module.hpp"
#include "shell/desktop.hpp"
#include "shell/platform.hpp"

namespace selvaro::modules {

// The `path` module offered to the page: lexical path handling with the platform's separator,
// and the well-known folders of the desktop and of the application `identifier`.
bridge::Module pathModule(const shell::PlatformTraits& platform, shell::Desktop& desktop,
                          std::string identifier);

}  // namespace selvaro::modules
