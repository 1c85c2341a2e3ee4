#pragma once

#include <vector>

#include "bridge/module.hpp"
#include "shell/platform.hpp"

namespace selvaro::app {

// The shell's own modules in their registration order: path, event, window, webview, app,
// resources, image, menu, tray. Those with a page script carry it.
std::vector<bridge::Module> builtinModules(const shell::PlatformTraits& platform);

}  // namespace selvaro::app
