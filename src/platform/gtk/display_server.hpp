#pragma once

#include <gtk/gtk.h>

#include "shell/activation.hpp"

// What differs between an X11 and a Wayland desktop for this program: how a start learns that
// it may raise a window, how it does so, and whether windows know positions.

namespace selvaro::platform::gtk {

// The launcher hands a start its permission to raise a window in the environment:
// XDG_ACTIVATION_TOKEN on Wayland, DESKTOP_STARTUP_ID on X11.
inline constexpr const char* kWaylandTokenVariable = "XDG_ACTIVATION_TOKEN";
inline constexpr const char* kStartupIdVariable = "DESKTOP_STARTUP_ID";

// Takes this start's token from the environment; call it before GTK initialises, which reads and
// clears DESKTOP_STARTUP_ID. A Wayland token wins over a startup id. XDG_ACTIVATION_TOKEN leaves
// the environment, so programs started later (a browser for a link) do not inherit a used
// token; GTK 3 reads only DESKTOP_STARTUP_ID, so a Wayland token with no startup id beside it is
// handed to GTK there, for the first window of a start that runs. Not thread-safe (environment).
shell::ActivationToken takeLaunchActivation();

// Whether `display` is a Wayland compositor's, where windows are not told positions and
// raising a window takes an activation token.
bool isWaylandDisplay(GdkDisplay* display);

// Raises `window` and gives it the focus with `activation` (may be empty), on either display
// server: a Wayland compositor activates the surface the token names, an X11 window manager
// reads the startup id's time and the launcher's busy cursor ends.
void presentWithActivation(GtkWindow* window, const shell::ActivationToken& activation);

}  // namespace selvaro::platform::gtk
