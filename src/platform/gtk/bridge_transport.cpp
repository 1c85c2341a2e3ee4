/*
 * Adds each document-start source to the content manager as a user script for all frames, in list
 * order.
 */
#include "platform/gtk/bridge_transport.hpp"

namespace selvaro::platform::gtk {

void attachBridgeTransport(WebKitWebView*, WebKitUserContentManager* content,
                           const shell::WebViewHooks& hooks, shell::MainThread&) {
  for (const auto& source : hooks.documentStartScripts) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The manager holds its own reference once the script is added, so ours is dropped here.
    webkit_user_script_unref(script);
  }
}

}  // namespace selvaro::platform::gtk
