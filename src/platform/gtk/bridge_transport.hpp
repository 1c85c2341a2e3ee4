#pragma once

#include <webkit2/webkit2.h>

#include "shell/main_thread.hpp"
#include "shell/webview.hpp"

namespace selvaro::platform::gtk {

// Wires a freshly created web view to the page bridge before its first load.
void attachBridgeTransport(WebKitWebView* view, WebKitUserContentManager* content,
                           const shell::WebViewHooks& hooks, shell::MainThread& main);

}  // namespace selvaro::platform::gtk
