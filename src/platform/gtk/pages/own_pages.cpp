#include "platform/gtk/pages/own_pages.hpp"

#include <string>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/pages/embedded.hpp"
#include "shell/url.hpp"

namespace selvaro::platform::gtk {
namespace {

constexpr const char* kRegisteredKey = "selvaro-own-pages-registered";

std::string_view pathOf(OwnPage page) {
  return page == OwnPage::Offline ? "/offline" : "/crashed";
}

std::string prefix() {
  return std::string(kOwnPagesScheme) + "://" + std::string(kOwnPagesHost);
}

std::string escaped(std::string_view text) {
  char* out = g_uri_escape_string(std::string(text).c_str(), nullptr, FALSE);
  std::string result = out != nullptr ? out : "";
  g_free(out);
  return result;
}

struct PageFile {
  std::string_view path;
  std::string_view type;
  std::string_view (*content)();
};

constexpr PageFile kFiles[] = {
    {"/offline", "text/html", &pages::problemHtml},
    {"/crashed", "text/html", &pages::problemHtml},
    {"/page.css", "text/css", &pages::problemCss},
    {"/page.js", "text/javascript", &pages::problemScript},
    {"/logo.svg", "image/svg+xml", &pages::logoSvg},
};

void onRequest(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const std::string_view wanted = path != nullptr ? path : "";
  for (const auto& file : kFiles) {
    if (file.path != wanted) continue;
    // The files live in read-only data for the whole run: no copy is needed.
    const std::string_view content = file.content();
    const auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_data(
        content.data(), static_cast<gssize>(content.size()), nullptr));
    const auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(content.size())));
    webkit_uri_scheme_response_set_content_type(
        response.get(), (std::string(file.type) + "; charset=utf-8").c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
    return;
  }
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page: %s", path);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

Site siteOf(std::string_view address, std::string_view platformOrigin) {
  const auto url = shell::parseAbsoluteUrl(address);
  const auto platform = shell::parseAbsoluteUrl(platformOrigin);
  return url && platform && url->sameOrigin(*platform) ? Site::Platform : Site::Other;
}

std::string ownPageAddress(OwnPage page, std::string_view address, LoadProblem problem, Site site) {
  std::string uri = prefix() + std::string(pathOf(page)) + "?address=" + escaped(address);
  if (page == OwnPage::Offline) {
    uri += "&reason=" + std::string(problemCode(problem));
    if (site == Site::Other) uri += "&site=other";
  }
  return uri;
}

bool isOwnPage(std::string_view uri) {
  const std::string start = prefix() + "/";
  return uri.starts_with(start);
}

bool isOwnPage(std::string_view uri, OwnPage page) {
  const std::string start = prefix() + std::string(pathOf(page));
  return uri.starts_with(start) &&
         (uri.size() == start.size() || uri[start.size()] == '?' || uri[start.size()] == '#');
}

void registerOwnPages(WebKitWebContext* context) {
  if (g_object_get_data(G_OBJECT(context), kRegisteredKey) != nullptr) return;
  g_object_set_data(G_OBJECT(context), kRegisteredKey, GINT_TO_POINTER(1));
  const std::string scheme(kOwnPagesScheme);
  // A plain scheme: no security exception of any kind is made for these pages.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &onRequest, nullptr, nullptr);
}

}  // namespace selvaro::platform::gtk
