#include "platform/gtk/window/window_chrome.hpp"

namespace selvaro::platform::gtk {
namespace {

constexpr const char* kChromeKey = "selvaro-window-chrome";

}  // namespace

WindowChrome::WindowChrome(GtkWidget* box, GtkWidget* view)
    : box_(GObjectPtr<GtkWidget>::ref(box)), view_(GObjectPtr<GtkWidget>::ref(view)) {}

WindowChrome& WindowChrome::wrap(GtkWindow* window, GtkWidget* view) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box), view, TRUE, TRUE, 0);  // takes the floating view
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show(box);
  auto* chrome = new WindowChrome(box, view);
  // Kept with the window object, after its widgets are destroyed too: holders never dangle.
  g_object_set_data_full(G_OBJECT(window), kChromeKey, chrome,
                         [](gpointer data) { delete static_cast<WindowChrome*>(data); });
  return *chrome;
}

WindowChrome* WindowChrome::of(GtkWidget* widget) {
  GtkWidget* top = widget != nullptr ? gtk_widget_get_toplevel(widget) : nullptr;
  if (top == nullptr || !GTK_IS_WINDOW(top)) return nullptr;
  return static_cast<WindowChrome*>(g_object_get_data(G_OBJECT(top), kChromeKey));
}

void WindowChrome::setMenuBar(GtkWidget* bar) {
  if (bar == menuBar_.get()) return;
  if (GtkWidget* old = menuBar_.get(); old != nullptr && gtk_widget_get_parent(old) == box_.get()) {
    gtk_container_remove(GTK_CONTAINER(box_.get()), old);
  }
  menuBar_ = GObjectPtr<GtkWidget>::ref(bar);
  if (bar == nullptr) return;
  gtk_box_pack_start(GTK_BOX(box_.get()), bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box_.get()), bar, 0);
  gtk_widget_show(bar);
}

void WindowChrome::addBar(GtkWidget* bar) {
  // Packed from the top, after the menu bar (when there is one) and the bars before it.
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_box_pack_start(GTK_BOX(box_.get()), bar, FALSE, FALSE, 0);
}

}  // namespace selvaro::platform::gtk
