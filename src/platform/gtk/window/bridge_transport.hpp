#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/document.hpp"
#include "shell/main_thread.hpp"
#include "shell/webview.hpp"

namespace selvaro::platform::gtk {

// The custom URI scheme that carries bridge requests: ipc://localhost/<command>.
inline constexpr const char* kBridgeScheme = "ipc";

// The folder holding the program's web-process extension: beside the installed program, or
// (development builds) in the build tree; nullopt when it is in neither.
std::optional<std::string> findPageLinkFolder();

// Has every web process of the context load the program's extension from that folder. Called
// before the context starts its first web process.
void loadPageLink(WebKitWebContext* context, const std::string& folder);

// Wires a freshly created web view to the page bridge before its first load: the document-start
// scripts, the `ipc` scheme of its web context (registered once per context, secure and
// CORS-enabled) routed to this view's hooks, and the messages of the web-process extension
// (documents created and gone, stamped host-channel texts). A main document the extension never
// announced is said once on standard error: its web process runs without the extension.
void attachBridgeTransport(WebKitWebView* view, WebKitUserContentManager* content,
                           const shell::WebViewHooks& hooks, shell::MainThread& main);

// Evaluates a script in one document of the view, through the web-process extension; a
// document that has gone meanwhile never sees it.
void evaluateInDocument(WebKitWebView* view, const shell::DocumentId& document,
                        std::string_view script);

}  // namespace selvaro::platform::gtk
