#include "platform/gtk/pages/own_pages.hpp"

#include <string>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/pages/embedded.hpp"
#include "shell/url.hpp"

namespace selvaro::platform::gtk {
namespace {

constexpr const char* kRegisteredKey = "selvaro-own-pages-registered";
constexpr const char* kGateKey = "selvaro-own-page-gate";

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
  bool document;  // a page of its own, rather than a file the pages use
};

constexpr PageFile kFiles[] = {
    {"/offline", "text/html", &pages::problemHtml, true},
    {"/crashed", "text/html", &pages::problemHtml, true},
    {"/page.css", "text/css", &pages::problemCss, false},
    {"/page.js", "text/javascript", &pages::problemScript, false},
    {"/logo.svg", "image/svg+xml", &pages::logoSvg, false},
};

void refuse(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* what,
            const char* path) {
  GError* error = g_error_new(G_IO_ERROR, code, "%s: %s", what, path != nullptr ? path : "");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The engine asks for a page of the scheme only after the view's navigation policy let it pass;
// this is the second line, for the loads that never asked (a frame, an image, a fetch).
bool mayServe(WebKitURISchemeRequest* request, const PageFile& file) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (view == nullptr) return false;
  if (file.document) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    return uri != nullptr && OwnPageGate::of(view).takeDocument(uri);
  }
  // The files of a page the view shows: that page's own style, script and logo.
  const char* shown = webkit_web_view_get_uri(view);
  return shown != nullptr && isOwnPagesScheme(shown);
}

void onRequest(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const std::string_view wanted = path != nullptr ? path : "";
  for (const auto& file : kFiles) {
    if (file.path != wanted) continue;
    if (!mayServe(request, file)) {
      refuse(request, G_IO_ERROR_PERMISSION_DENIED, "only the program shows its own pages", path);
      return;
    }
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
  refuse(request, G_IO_ERROR_NOT_FOUND, "no such page", path);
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

bool isOwnPagesScheme(std::string_view uri) {
  const std::string start = std::string(kOwnPagesScheme) + ":";
  return uri.size() >= start.size() &&
         g_ascii_strncasecmp(std::string(uri.substr(0, start.size())).c_str(), start.c_str(),
                             start.size()) == 0;
}

bool OwnPageGate::admits(std::string_view uri) const {
  return !isOwnPagesScheme(uri) || (armed_ && *armed_ == uri);
}

bool OwnPageGate::takeDocument(std::string_view uri) {
  if (!armed_ || *armed_ != uri) return false;
  armed_.reset();
  return true;
}

OwnPageGate& OwnPageGate::of(WebKitWebView* view) {
  auto* gate = static_cast<OwnPageGate*>(g_object_get_data(G_OBJECT(view), kGateKey));
  if (gate == nullptr) {
    gate = new OwnPageGate;
    g_object_set_data_full(G_OBJECT(view), kGateKey, gate,
                           [](gpointer data) { delete static_cast<OwnPageGate*>(data); });
  }
  return *gate;
}

void registerOwnPages(WebKitWebContext* context) {
  if (g_object_get_data(G_OBJECT(context), kRegisteredKey) != nullptr) return;
  g_object_set_data(G_OBJECT(context), kRegisteredKey, GINT_TO_POINTER(1));
  const std::string scheme(kOwnPagesScheme);
  // No security exception of any kind is made for these pages. Display-isolated: a page of
  // another scheme can neither go to one of them nor embed or fetch it (the engine refuses that
  // in the page's own process); only the program's loads and the pages themselves reach them.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &onRequest, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_display_isolated(
      webkit_web_context_get_security_manager(context), scheme.c_str());
}

}  // namespace selvaro::platform::gtk
