#include "platform/gtk/desktop/desktop_bus.hpp"

#include <gio/gio.h>

#include <utility>

#include "platform/gtk/gobject_ptr.hpp"

namespace selvaro::platform::gtk {

struct DesktopBusWatch::State {
  std::function<void()> gone;
  GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  GObjectPtr<GDBusConnection> bus;
  gulong closedHandler = 0;
};

namespace {

using WeakState = std::weak_ptr<DesktopBusWatch::State>;

void deleteWeak(gpointer data, GClosure*) {
  delete static_cast<WeakState*>(data);
}

// Runs `gone` once, whichever of the two ways learns of the loss first.
void sayGone(DesktopBusWatch::State& state) {
  if (auto gone = std::exchange(state.gone, nullptr)) gone();
}

void onClosed(GDBusConnection*, gboolean remotePeerVanished, GError*, gpointer data) {
  const auto state = static_cast<WeakState*>(data)->lock();
  if (state && remotePeerVanished) sayGone(*state);
}

void onBus(GObject*, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<WeakState> weak(static_cast<WeakState*>(data));
  ErrorPtr error;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, error.out()));
  const auto state = weak->lock();
  // No bus at all: whoever needed it has said so already.
  if (!bus || !state) return;
  // The default handler of "closed" raises SIGTERM; it runs after ours, on this main loop, so
  // clearing the flag here is in time even when the bus is already going.
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  state->closedHandler = g_signal_connect_data(bus.get(), "closed", G_CALLBACK(onClosed),
                                               new WeakState(state), &deleteWeak, GConnectFlags{});
  // Gone between connecting and now: "closed" was emitted before anybody listened.
  if (g_dbus_connection_is_closed(bus.get())) sayGone(*state);
  state->bus = std::move(bus);
}

}  // namespace

DesktopBusWatch::DesktopBusWatch(std::function<void()> gone) : state_(std::make_shared<State>()) {
  state_->gone = std::move(gone);
  g_bus_get(G_BUS_TYPE_SESSION, state_->cancellable.get(), &onBus, new WeakState(state_));
}

DesktopBusWatch::~DesktopBusWatch() {
  g_cancellable_cancel(state_->cancellable.get());
  if (state_->bus && state_->closedHandler != 0) {
    g_signal_handler_disconnect(state_->bus.get(), state_->closedHandler);
  }
}

}  // namespace selvaro::platform::gtk
