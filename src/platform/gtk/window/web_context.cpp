#include "platform/gtk/window/web_context.hpp"

#include "platform/gtk/pages/own_pages.hpp"
#include "platform/gtk/window/bridge_transport.hpp"
#include "platform/gtk/window/gtk_downloads.hpp"
#include "platform/gtk/window/spelling.hpp"

namespace selvaro::platform::gtk {

shell::Result<GObjectPtr<WebKitWebContext>> makeWebContext(
    const shell::WebViewProfile& profile, const std::optional<std::string>& downloadFolder,
    const std::optional<std::string>& pageLinkFolder) {
  const auto data = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", profile.dataDirectory.c_str(), "base-cache-directory",
      profile.cacheDirectory.c_str(), nullptr));
  if (!data) return shell::fail("cannot create the web view's data manager");
  const std::string cookies = profile.dataDirectory + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  auto context = GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), nullptr)));
  // Downloads land in the folder the downloads command opens.
  if (downloadFolder) saveDownloadsInto(context.get(), *downloadFolder);
  registerOwnPages(context.get());
  if (pageLinkFolder) loadPageLink(context.get(), *pageLinkFolder);
  enableSpelling(context.get());
  return context;
}

WebKitWebView* makeWebView(WebKitWebContext* context, const shell::MainWindowSettings& s) {
  const auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  if (s.userAgent) webkit_settings_set_user_agent(settings.get(), s.userAgent->c_str());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_enable_javascript(settings.get(), s.javascriptDisabled ? FALSE : TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
  // No page comes back from a cache of pages left: it would return with the token of a
  // document the bridge has let go (its listeners and channel included), and its calls would
  // go unanswered. Going back loads the page anew.
  webkit_settings_set_enable_page_cache(settings.get(), FALSE);

  const auto policies = GObjectPtr<WebKitWebsitePolicies>::adopt(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  const auto content =
      GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                      settings.get(), "user-content-manager", content.get(),
                                      "website-policies", policies.get(), nullptr));
}

}  // namespace selvaro::platform::gtk
