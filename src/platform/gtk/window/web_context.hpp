#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/gtk/gobject_ptr.hpp"
#include "shell/config.hpp"
#include "shell/result.hpp"
#include "shell/window.hpp"

namespace selvaro::platform::gtk {

// The web context of a window's web view: a persistent profile (cookies, storage and cache
// survive restarts), downloads saved into `downloadFolder`, the program's own pages, the page
// link when its folder is known, and spell checking.
shell::Result<GObjectPtr<WebKitWebContext>> makeWebContext(
    const shell::WebViewProfile& profile, const std::optional<std::string>& downloadFolder,
    const std::optional<std::string>& pageLinkFolder);

// A web view of `context` with the window's settings (user agent, JavaScript), developer tools
// off, media that plays without a gesture, and a content manager of its own. Floating: the
// window takes it.
WebKitWebView* makeWebView(WebKitWebContext* context, const shell::MainWindowSettings& settings);

}  // namespace selvaro::platform::gtk
