#pragma once

#include "bridge/module.hpp"
#include "shell/window.hpp"

namespace selvaro::modules {

// The `webview` module offered to the page: the web views of the windows.
bridge::Module webviewModule(shell::Windows& windows);

}  // namespace selvaro::modules
