/*
 * Keeps the address strip in step with the web view through two signals. A load moves pending_ and
 * committed_, and a commit redraws; a changed URI redraws only while no new document is pending.
 * Both paths use update(), which works out the text and visibility afresh from the view's present
 * URI and TLS state. One of the program's own pages is shown as the address carried in its query,
 * not as itself.
 */
#include "platform/gtk/window/address_bar.hpp"

#include <optional>
#include <string>
#include <utility>

#include "platform/gtk/pages/own_pages.hpp"
#include "platform/gtk/window/popup_rules.hpp"
#include "platform/gtk/window/window_chrome.hpp"

namespace selvaro::platform::gtk {
namespace {

constexpr std::string_view kAddressParameter = "address=";

// The address one of the program's own pages stands in for (its `address` parameter).
std::string standsInFor(std::string_view uri) {
  const auto query = uri.find('?');
  if (query == std::string_view::npos) return {};
  std::string_view rest = uri.substr(query + 1);
  rest = rest.substr(0, rest.find('#'));
  // Splitting comes before unescaping, so an escaped & stays in its value: of "x=1&address=a%26b"
  // the first pass drops "x=1" and the second returns "a&b".
  while (!rest.empty()) {
    const auto end = rest.find('&');
    const std::string_view parameter = rest.substr(0, end);
    if (parameter.starts_with(kAddressParameter)) {
      const std::string escaped(parameter.substr(kAddressParameter.size()));
      // GLib gives null for a malformed escape or an escaped NUL, which becomes an empty address
      // here.
      char* plain = g_uri_unescape_string(escaped.c_str(), nullptr);
      std::string address = plain != nullptr ? plain : "";
      g_free(plain);
      return address;
    }
    // Without the npos test, end + 1 would wrap to 0 and the last parameter would be read again
    // forever.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  return {};
}

// The box owns the label; the pointer returned is borrowed.
GtkWidget* label(GtkWidget* box, bool expand) {
  GtkWidget* text = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_label_set_single_line_mode(GTK_LABEL(text), TRUE);
  gtk_box_pack_start(GTK_BOX(box), text, expand, expand, 0);
  gtk_widget_show(text);
  return text;
}

}  // namespace

AddressBar::AddressBar(WebKitWebView* view, WindowChrome& chrome, Shown when,
                       std::string platformOrigin)
    : view_(GObjectPtr<WebKitWebView>::ref(view)),
      when_(when),
      platformOrigin_(std::move(platformOrigin)) {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_name(bar, kWidgetName);
  gtk_container_set_border_width(GTK_CONTAINER(bar), 4);
  bar_ = GObjectPtr<GtkWidget>::ref(bar);
  security_ = GObjectPtr<GtkWidget>::ref(label(bar, false));
  address_ = GObjectPtr<GtkWidget>::ref(label(bar, true));
  // A long host keeps its end, the part that says whose it is, in sight.
  gtk_label_set_ellipsize(GTK_LABEL(address_.get()), PANGO_ELLIPSIZE_START);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), GTK_STYLE_CLASS_TOOLBAR);
  chrome.addBar(bar);
  g_signal_connect(view, "load-changed", G_CALLBACK(&AddressBar::onLoadChanged), this);
  g_signal_connect(view, "notify::uri", G_CALLBACK(&AddressBar::onUri), this);
  // Until its first document commits, a new window shows the empty one it starts with.
  update();
}

AddressBar::~AddressBar() {
  // The handlers carry a bare this, and the view may outlive the bar.
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void AddressBar::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* me = static_cast<AddressBar*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      me->pending_ = true;
      break;
    case WEBKIT_LOAD_COMMITTED:
      me->pending_ = false;
      // Stays true from here on. Until then update() shows about:blank, even if the view already
      // reports the URI being asked for.
      me->committed_ = true;
      me->update();
      break;
    case WEBKIT_LOAD_FINISHED:
      // Also after a load that failed before it replaced anything.
      me->pending_ = false;
      break;
    default:
      break;
  }
}

void AddressBar::onUri(WebKitWebView*, GParamSpec*, gpointer self) {
  auto* me = static_cast<AddressBar*>(self);
  // A move within the shown document (history.pushState, a fragment); the address of a page
  // still being asked for is not shown before that page is.
  if (!me->pending_) me->update();
}

void AddressBar::update() {
  WebKitWebView* view = view_.get();
  const char* current = webkit_web_view_get_uri(view);
  std::string uri = current != nullptr && committed_ ? current : "about:blank";
  Connection connection = Connection::Unverified;
  if (isOwnPage(uri)) {
    // Replaced before the visibility test below, so that test also judges the address stood in
    // for.
    uri = standsInFor(uri);
    connection = Connection::OwnPage;
  } else {
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors{};
    std::optional<unsigned> flags;
    // Empty flags mean no certificate, while 0 means one without errors. The certificate belongs
    // to the view and is not freed here.
    if (webkit_web_view_get_tls_info(view, &certificate, &errors) && certificate != nullptr) {
      flags = static_cast<unsigned>(errors);
    }
    connection = connectionOf(uri, flags);
  }
  const bool shown =
      when_ == Shown::EveryPage || (committed_ && mainShowsAddress(uri, platformOrigin_));
  const AddressText text = addressText(uri, connection);
  gtk_label_set_text(GTK_LABEL(security_.get()), text.security.c_str());
  gtk_widget_set_visible(security_.get(), text.security.empty() ? FALSE : TRUE);
  gtk_label_set_text(GTK_LABEL(address_.get()), text.address.c_str());
  gtk_widget_set_visible(bar_.get(), shown ? TRUE : FALSE);
}

}  // namespace selvaro::platform::gtk
