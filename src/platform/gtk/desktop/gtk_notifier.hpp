#pragma once

#include <gio/gio.h>

#include <memory>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "shell/desktop.hpp"

namespace selvaro::platform::gtk {

// Notifications through org.freedesktop.Notifications on the session bus. The server's
// capabilities are asked once, asynchronously, and remembered, so that the body is escaped only
// for a server that reads markup; notifications sent meanwhile wait for the answer. A missing
// server is said once on standard error. Main thread only; every GLib callback holds the
// notifier, so it may be released while calls are in flight.
class FreedesktopNotifier : public std::enable_shared_from_this<FreedesktopNotifier> {
 public:
  static std::shared_ptr<FreedesktopNotifier> create();

  void send(shell::DesktopNotification notification, shell::DesktopDone done);
  // The session bus went away and that was said: notifications fail from now on, silently.
  void busGone() { saidMissing_ = true; }

 private:
  FreedesktopNotifier() = default;

  struct Pending {
    shell::DesktopNotification notification;
    shell::DesktopDone done;
  };
  enum class Markup { Unknown, Asking, Read, NotRead };

  static void onBus(GObject* source, GAsyncResult* result, gpointer data);
  static void onCapabilities(GObject* source, GAsyncResult* result, gpointer data);
  static void onNotified(GObject* source, GAsyncResult* result, gpointer data);

  void askCapabilities();
  void capabilitiesKnown(GVariant* reply);
  // The server answered GetCapabilities with an error: markup is not assumed, and what waits is
  // sent; said once per run.
  void capabilitiesUnreadable(const GError* error);
  void dispatch(Pending pending);
  // Fails what waits, and forgets the server so that the next notification asks again.
  void failWaiting(const GError* error);
  // Once per run: the page is never told, so the user reading the program's output is.
  void sayMissing(const GError* error);

  Markup markup_ = Markup::Unknown;
  GObjectPtr<GDBusConnection> bus_;
  std::vector<Pending> waiting_;
  bool saidMissing_ = false;
  bool saidUnreadable_ = false;
};

}  // namespace selvaro::platform::gtk
