#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/main_thread.hpp"
#include "shell/window.hpp"

namespace selvaro::platform::gtk {

// Windows a page opens by itself: window.open, a link with a target the link opener leaves alone
// (a blob: or data: address, a named target), a Ctrl or middle click. Each is a plain browser
// window beside its opener, as the Windows web view opens one by default. Its web view is related
// to the opener's, so window.opener, blob: addresses, the web process and the session are
// shared. It is given a content manager and settings of its own, empty, yet the engine runs the
// opener's document-start scripts in a related view all the same; so it also gets a bridge
// session of its own from `source`, under the label the program chose (never the page's window
// name), and whatever its documents send is answered there: the allow-list grants that label
// nothing. It is not in the program's window registry, so no page command reaches it.
// A view opens one window for each click or key press it gets, however often its page asks; the
// engine decides besides whether the page may ask at all. A popup is shown at ready-to-show with
// the size the page asked for, kept on the work area of its opener's monitor and never full
// screen, with the program's address bar above its page; it is titled from its page, closed by
// window.close() or by the user, and it recovers from a crash as any page of the program does.
// All of them go with the opener's window (its popups' popups too). Main thread only.
class PopupWindows {
 public:
  // Takes over new-window requests of `opener`, whose window is `openerWindow`; without a
  // `source` (or when it gives nothing) a request opens nothing.
  PopupWindows(WebKitWebView* opener, GtkWindow* openerWindow, shell::PopupSource source,
               std::string platformOrigin, shell::MainThread& main);
  // Closes every popup still open.
  ~PopupWindows();
  PopupWindows(const PopupWindows&) = delete;
  PopupWindows& operator=(const PopupWindows&) = delete;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace selvaro::platform::gtk
