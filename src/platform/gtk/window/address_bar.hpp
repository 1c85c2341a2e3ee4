#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/gobject_ptr.hpp"

namespace selvaro::platform::gtk {

class WindowChrome;

// Whose page a window shows, in a bar of the program's own above the web view, where no page
// script reaches and which no page can cover: the scheme, host and port of the committed
// document, and whether its connection is secure, as a browser's popup shows them. It follows
// each committed navigation (redirects are done by then) and each move within the document;
// while a new page is only asked for, the old one is still shown and so is its address. Main
// thread only; lives no longer than the view's window.
class AddressBar {
 public:
  enum class Shown {
    EveryPage,    // a window a page opened
    OffPlatform,  // the program's window: only while its page is not of the platform's origin
  };

  AddressBar(WebKitWebView* view, WindowChrome& chrome, Shown when, std::string platformOrigin);
  ~AddressBar();
  AddressBar(const AddressBar&) = delete;
  AddressBar& operator=(const AddressBar&) = delete;

  // The name every address bar widget has, for whoever looks for it in a window.
  static constexpr const char* kWidgetName = "selvaro-address-bar";

 private:
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void onUri(WebKitWebView* view, GParamSpec*, gpointer self);
  void update();

  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<GtkWidget> bar_;
  GObjectPtr<GtkWidget> security_;
  GObjectPtr<GtkWidget> address_;
  Shown when_;
  std::string platformOrigin_;
  // A new document was asked for and has not replaced the shown one yet.
  bool pending_ = false;
  bool committed_ = false;
};

}  // namespace selvaro::platform::gtk
