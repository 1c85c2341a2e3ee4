#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/window/find_bar.hpp"

namespace selvaro::platform::gtk {

// The keys a browser window answers: F5 and Ctrl+R reload (with Shift or Ctrl+F5, bypassing
// the cache), Ctrl+P prints through the system's print dialog, Ctrl+F finds in the page,
// Alt+Left and Alt+Right (and the keyboard's Back and Forward keys) go back and forward, Escape
// closes the find bar. The page comes first: these act only on keys the page did not handle
// (a key whose keydown the page prevented does nothing more), apart from Alt+Left and
// Alt+Right, which the engine never hands back. Zoom and developer-tool keys stay without
// effect.
class BrowserKeys {
 public:
  BrowserKeys(GtkWindow* window, WebKitWebView* view);
  ~BrowserKeys();
  BrowserKeys(const BrowserKeys&) = delete;
  BrowserKeys& operator=(const BrowserKeys&) = delete;

  FindBar& findBar() { return *find_; }

 private:
  static gboolean onKey(GtkWidget* window, GdkEventKey* event, gpointer self);
  static gboolean onHistoryKey(GtkWidget* view, GdkEventKey* event, gpointer self);
  bool act(guint keyval, guint modifiers);
  void print();

  GObjectPtr<GtkWindow> window_;
  GObjectPtr<WebKitWebView> view_;
  std::unique_ptr<FindBar> find_;
};

}  // namespace selvaro::platform::gtk
