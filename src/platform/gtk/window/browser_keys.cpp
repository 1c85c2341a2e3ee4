#include "platform/gtk/window/browser_keys.hpp"

#include <gtk/gtkunixprint.h>

namespace selvaro::platform::gtk {
namespace {

// The print dialog is shown without a nested main loop; the operation is printed when the user
// confirms. Holds the operation until the dialog is gone.
struct PrintRequest {
  GObjectPtr<WebKitPrintOperation> operation;
};

void onPrintResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<PrintRequest*>(data);
  if (response == GTK_RESPONSE_OK) {
    auto* chooser = GTK_PRINT_UNIX_DIALOG(dialog);
    GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(chooser);  // a new reference
    if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(chooser)) {
      gtk_print_settings_set_printer(settings, gtk_printer_get_name(printer));
    }
    webkit_print_operation_set_print_settings(request->operation.get(), settings);
    webkit_print_operation_set_page_setup(request->operation.get(),
                                          gtk_print_unix_dialog_get_page_setup(chooser));
    g_object_unref(settings);
    webkit_print_operation_print(request->operation.get());
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

BrowserKeys::BrowserKeys(GtkWindow* window, WebKitWebView* view)
    : window_(GObjectPtr<GtkWindow>::ref(window)),
      view_(GObjectPtr<WebKitWebView>::ref(view)),
      find_(std::make_unique<FindBar>(view)) {
  // After the window's own handling, which hands the key to the focused widget: the web view
  // takes every key for the page and gives back, through the window again, the ones the page
  // left alone. So only those get this far.
  g_signal_connect_after(window, "key-press-event", G_CALLBACK(&BrowserKeys::onKey), this);
  // Except Alt+Left and Alt+Right: the engine takes them as arrow keys and never gives them
  // back, so they are the window's before the page's.
  g_signal_connect(view, "key-press-event", G_CALLBACK(&BrowserKeys::onHistoryKey), this);
}

BrowserKeys::~BrowserKeys() {
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

gboolean BrowserKeys::onHistoryKey(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* me = static_cast<BrowserKeys*>(self);
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers != GDK_MOD1_MASK) return FALSE;
  if (event->keyval != GDK_KEY_Left && event->keyval != GDK_KEY_Right) return FALSE;
  return me->act(event->keyval, modifiers) ? TRUE : FALSE;
}

gboolean BrowserKeys::onKey(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* me = static_cast<BrowserKeys*>(self);
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  // Letters by their lower-case key, so Shift and Caps Lock name the same key.
  return me->act(gdk_keyval_to_lower(event->keyval), modifiers) ? TRUE : FALSE;
}

bool BrowserKeys::act(guint keyval, guint modifiers) {
  WebKitWebView* view = view_.get();
  constexpr guint kNone = 0;
  const auto is = [&](guint key, guint mods) { return keyval == key && modifiers == mods; };
  if (is(GDK_KEY_F5, kNone) || is(GDK_KEY_r, GDK_CONTROL_MASK)) {
    webkit_web_view_reload(view);
  } else if (is(GDK_KEY_F5, GDK_SHIFT_MASK) || is(GDK_KEY_F5, GDK_CONTROL_MASK) ||
             is(GDK_KEY_r, GDK_CONTROL_MASK | GDK_SHIFT_MASK)) {
    webkit_web_view_reload_bypass_cache(view);
  } else if (is(GDK_KEY_p, GDK_CONTROL_MASK)) {
    print();
  } else if (is(GDK_KEY_f, GDK_CONTROL_MASK)) {
    find_->open();
  } else if (is(GDK_KEY_Left, GDK_MOD1_MASK) || is(GDK_KEY_Back, kNone)) {
    if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
  } else if (is(GDK_KEY_Right, GDK_MOD1_MASK) || is(GDK_KEY_Forward, kNone)) {
    if (webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
  } else if (is(GDK_KEY_Escape, kNone) && find_->isOpen()) {
    find_->close();
  } else {
    return false;
  }
  return true;
}

void BrowserKeys::print() {
  auto* request = new PrintRequest{
      GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view_.get()))};
  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, window_.get());
  auto* chooser = GTK_PRINT_UNIX_DIALOG(dialog);
  // What the web engine's printing supports, as its own print dialog offers it.
  gtk_print_unix_dialog_set_manual_capabilities(
      chooser,
      static_cast<GtkPrintCapabilities>(
          GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
          GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
          GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_SCALE));
  gtk_print_unix_dialog_set_embed_page_setup(chooser, TRUE);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(&onPrintResponse), request,
      [](gpointer data, GClosure*) { delete static_cast<PrintRequest*>(data); }, G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
}

}  // namespace selvaro::platform::gtk
