#pragma once

#include "bridge/module.hpp"
#include "shell/platform.hpp"

namespace selvaro::modules {

// The `webview` module offered to the page.
bridge::Module webviewModule();

}  // namespace selvaro::modules
