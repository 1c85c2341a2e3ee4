#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <atomic>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "shell/appearance.hpp"

namespace selvaro::platform::gtk {

// The colour scheme as the desktop prefers it: the settings portal's
// org.freedesktop.appearance color-scheme, read asynchronously at start and followed through its
// SettingChanged signal; without a portal, GTK's own settings (a preference for dark themes, or
// a theme whose name ends in ":dark" or "-dark"), followed as they change. Thread contract: built
// and destroyed on the main thread after GTK is initialised; colorScheme() from any thread.
class GtkAppearance final : public shell::Appearance {
 public:
  explicit GtkAppearance(shell::MainThread& main);
  ~GtkAppearance() override;

  shell::ColorScheme colorScheme() const override { return scheme_.load(); }

 private:
  enum class Source { Gtk, Portal };
  struct Callback;

  void set(shell::ColorScheme scheme);
  // The portal said something; false when it was not a colour scheme.
  bool takePortalValue(GVariant* value);
  void read(const char* method);
  void onBus(GObjectPtr<GDBusConnection> bus);
  void onReadReply(const char* method, GVariant* reply);

  std::atomic<shell::ColorScheme> scheme_{shell::ColorScheme::Light};
  Source source_ = Source::Gtk;
  // Ends with this object; callbacks GLib runs later check it first.
  shell::LifeToken life_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusConnection> bus_;
  guint settingChanged_ = 0;
  GObjectPtr<GtkSettings> gtkSettings_;
  std::vector<gulong> gtkHandlers_;
};

}  // namespace selvaro::platform::gtk
