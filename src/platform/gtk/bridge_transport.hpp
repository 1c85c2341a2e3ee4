#pragma once

#include <webkit2/webkit2.h>

#include "shell/main_thread.hpp"
#include "shell/webview.hpp"

namespace selvaro::platform::gtk {

// The custom URI scheme that carries bridge requests: ipc://localhost/<command>.
inline constexpr const char* kBridgeScheme = "ipc";
// The script message channel the page posts fallback texts to.
inline constexpr const char* kBridgeMessageChannel = "ipc";

// Wires a freshly created web view to the page bridge before its first load: the document-start
// scripts, the `ipc` scheme of its web context (registered once per context, secure and
// CORS-enabled) routed to this view's hooks, and the `ipc` script message channel.
void attachBridgeTransport(WebKitWebView* view, WebKitUserContentManager* content,
                           const shell::WebViewHooks& hooks, shell::MainThread& main);

}  // namespace selvaro::platform::gtk
