#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <string>

#include "platform/gtk/gobject_ptr.hpp"
#include "shell/main_thread.hpp"
#include "shell/webview.hpp"

namespace selvaro::platform::gtk {

// A window's WebKit view as the shell sees it: evaluations, and the first load the scripts
// handed over early wait for.
class GtkShellWebView final : public shell::WebView {
 public:
  GtkShellWebView(shell::Label label, shell::MainThread& main, WebKitWebView* view,
                  std::function<void()> onDocumentCommitted);
  ~GtkShellWebView() override;

  WebKitWebView* native() const { return view_.get(); }
  // Whether the first document of the platform (not one of the program's own pages standing in
  // for it) has finished loading.
  bool firstLoadFinished() const { return firstLoadFinished_; }
  // Called by the window when the native view is destroyed with it.
  void detach();

 protected:
  void evalImpl(std::string script) override;
  void evalInImpl(const shell::DocumentId& document, std::string script) override;

 private:
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void onZoomChanged(GObject* view, GParamSpec*, gpointer self);

  GObjectPtr<WebKitWebView> view_;
  std::function<void()> onDocumentCommitted_;
  bool firstLoadFinished_ = false;
  // The last document committed was the platform's, not one of the program's own pages.
  bool platformDocumentCommitted_ = false;
  // Scripts handed over before the first document finished loading run once it has.
  std::deque<std::string> pending_;
};

}  // namespace selvaro::platform::gtk
