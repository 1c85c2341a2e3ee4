/*
 * Ties a WebKit view's load events to the scripts the shell wants run in it. A commit records
 * whose document is in the view, and the first finished load of a platform document opens the gate
 * and runs the queued scripts in the order they came. Once detached, the object ignores further
 * scripts.
 */
#include "platform/gtk/window/web_view.hpp"

#include <string>
#include <utility>

#include "platform/gtk/pages/own_pages.hpp"
#include "platform/gtk/window/bridge_transport.hpp"

namespace selvaro::platform::gtk {

GtkShellWebView::GtkShellWebView(shell::Label label, shell::MainThread& main, WebKitWebView* view,
                                 std::function<void()> onDocumentCommitted)
    : shell::WebView(std::move(label), main),
      view_(GObjectPtr<WebKitWebView>::ref(view)),
      onDocumentCommitted_(std::move(onDocumentCommitted)) {
  // Both handlers get a bare `this`, so detach() must disconnect them before the object goes.
  g_signal_connect(view, "load-changed", G_CALLBACK(&GtkShellWebView::onLoadChanged), this);
  g_signal_connect(view, "notify::zoom-level", G_CALLBACK(&GtkShellWebView::onZoomChanged), this);
}

GtkShellWebView::~GtkShellWebView() {
  markDestroyed();
  detach();
}

void GtkShellWebView::detach() {
  // The destructor calls this again after the window has, and the second call ends here.
  // Disconnecting needs the view, so it comes before the reset.
  if (!view_) return;
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  view_.reset();
  pending_.clear();
}

void GtkShellWebView::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* me = static_cast<GtkShellWebView*>(self);
  // load-changed follows the main frame's loads only; same-document navigations and loads that
  // become downloads never commit.
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    me->platformDocumentCommitted_ = !isOwnPage(uri != nullptr ? uri : "");
    if (me->onDocumentCommitted_) me->onDocumentCommitted_();
  }
  // Scripts meant for the platform's page wait while an own page stands in for it (offline).
  if (event != WEBKIT_LOAD_FINISHED || me->firstLoadFinished_ || !me->platformDocumentCommitted_) {
    return;
  }
  // Set before the loop, or evalImpl would put each script back in the queue.
  me->firstLoadFinished_ = true;
  auto pending = std::move(me->pending_);
  for (auto& script : pending) me->evalImpl(std::move(script));
}

void GtkShellWebView::onZoomChanged(GObject*, GParamSpec*, gpointer self) {
  // Page zoom is never changed by keys or the wheel; the program itself never zooms.
  auto* me = static_cast<GtkShellWebView*>(self);
  WebKitWebView* view = me->view_.get();
  if (view != nullptr && webkit_web_view_get_zoom_level(view) != 1.0) {
    // Setting the level notifies again: at 1.2 this sets 1.0, and the nested call finds 1.0 and
    // stops.
    webkit_web_view_set_zoom_level(view, 1.0);
  }
}

void GtkShellWebView::evalImpl(std::string script) {
  if (!view_) return;
  if (!firstLoadFinished_) {
    pending_.push_back(std::move(script));
    return;
  }
  webkit_web_view_evaluate_javascript(view_.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void GtkShellWebView::evalInImpl(const shell::DocumentId& document, std::string script) {
  // Not queued for the first load, since the script is meant for one given document.
  if (view_) evaluateInDocument(view_.get(), document, script);
}

}  // namespace selvaro::platform::gtk
