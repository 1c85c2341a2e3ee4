#pragma once

#include <gtk/gtk.h>

#include "platform/gtk/gobject_ptr.hpp"

namespace selvaro::platform::gtk {

// What the program draws around a page, where no page script reaches: from the top, the page's
// menu bar when it sets one, then the program's own bars (whose page this is, questions for the
// user), then the web view, which takes the rest. Every window of the program has one, kept on
// the native window itself, so whatever finds a web view finds its chrome. Main thread only.
class WindowChrome {
 public:
  // Puts `view` into `window` inside a chrome of its own, which the window keeps.
  static WindowChrome& wrap(GtkWindow* window, GtkWidget* view);
  // The chrome of the window `widget` is shown in, or null (not in a window of the program's).
  static WindowChrome* of(GtkWidget* widget);

  WindowChrome(const WindowChrome&) = delete;
  WindowChrome& operator=(const WindowChrome&) = delete;
  ~WindowChrome() = default;

  GtkWidget* view() const { return view_.get(); }
  // The page's menu bar, at the very top, replacing the one before; null takes it away.
  void setMenuBar(GtkWidget* bar);
  GtkWidget* menuBar() const { return menuBar_.get(); }
  // A bar of the program's own, between the menu bar and the page, below the bars added before.
  // It stays hidden until its owner shows it (showing the window does not show it).
  void addBar(GtkWidget* bar);

 private:
  WindowChrome(GtkWidget* box, GtkWidget* view);

  GObjectPtr<GtkWidget> box_;
  GObjectPtr<GtkWidget> view_;
  GObjectPtr<GtkWidget> menuBar_;
};

}  // namespace selvaro::platform::gtk
