#include "platform/gtk/display_server.hpp"

#include <glib.h>

#include <optional>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace selvaro::platform::gtk {

namespace {

std::optional<shell::ActivationToken> tokenIn(const char* variable) {
  const char* text = g_getenv(variable);
  return shell::ActivationToken::from(text != nullptr ? text : "");
}

}  // namespace

shell::ActivationToken takeLaunchActivation() {
  const auto wayland = tokenIn(kWaylandTokenVariable);
  const auto startupId = tokenIn(kStartupIdVariable);
  g_unsetenv(kWaylandTokenVariable);
  if (wayland && !startupId) g_setenv(kStartupIdVariable, wayland->text.c_str(), TRUE);
  return wayland ? *wayland : startupId.value_or(shell::ActivationToken{});
}

bool isWaylandDisplay(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

void presentWithActivation(GtkWindow* window, const shell::ActivationToken& activation) {
  if (!activation.empty()) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
#ifdef GDK_WINDOWING_WAYLAND
    if (isWaylandDisplay(display)) {
      // Used by the focus request of the present below (xdg_activation_v1), then dropped.
      gdk_wayland_display_set_startup_notification_id(display, activation.text.c_str());
    }
#endif
    // X11: the window says which launch it answers, which ends the launcher's busy cursor, and
    // takes the launch's time for the focus request.
    if (!isWaylandDisplay(display)) gtk_window_set_startup_id(window, activation.text.c_str());
  }
  gtk_window_present(window);
}

}  // namespace selvaro::platform::gtk
