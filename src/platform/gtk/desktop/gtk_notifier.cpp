/*
 * Sends desktop notifications over D-Bus without blocking, holding them back until it is settled
 * whether the body must be escaped. The first send looks up the session bus, then asks the server
 * for its capabilities, and the outcome releases the queue into dispatch; later sends go straight
 * there. markup_ steers this path by telling send whether to start a lookup, queue or dispatch, so
 * it is set before waiting notifications are dispatched or failed. Each completion travels with
 * its notification and ends in finishDesktopCall, from onNotified or from failWaiting.
 */
#include "platform/gtk/desktop/gtk_notifier.hpp"

#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/gtk/desktop/gtk_desktop.hpp"
#include "shell/log.hpp"
#include "shell/markup.hpp"

namespace selvaro::platform::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A string_view, so comparing it with a C string compares the characters and not the pointers.
constexpr std::string_view kBodyMarkup = "body-markup";

using Self = std::shared_ptr<FreedesktopNotifier>;

// Travels through GLib as the user data of one Notify call, keeping the notifier and the
// completion alive until onNotified frees it.
struct NotifyCall {
  Self notifier;
  shell::DesktopDone done;
};

// Nobody answers for the name: no server is installed or running on this bus.
bool serverMissing(const GError* error) {
  // False for null and for other failures such as a timeout, which leave the remembered markup
  // state in place when a Notify call fails.
  return error != nullptr && error->domain == G_DBUS_ERROR &&
         (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
          error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

void addSoundHint(GVariantBuilder& hints, const shell::NotificationSound& sound) {
  std::visit(
      [&hints](const auto& choice) {
        using Choice = std::decay_t<decltype(choice)>;
        if constexpr (std::is_same_v<Choice, shell::Silence>) {
          g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
        } else if constexpr (std::is_same_v<Choice, shell::NamedSound>) {
          g_variant_builder_add(&hints, "{sv}", "sound-name",
                                g_variant_new_string(choice.name.c_str()));
        }
        // The desktop's default sound is what a notification without a sound hint plays.
      },
      sound);
}

// Returns a floating variant for the D-Bus call to take over. The strings are copied into it, so
// the local body may go at return, and g_variant_new consumes the hints builder, which needs no
// clearing.
GVariant* notifyParameters(const shell::DesktopNotification& n, bool serverReadsMarkup) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!n.desktopEntry.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(n.desktopEntry.c_str()));
  }
  addSoundHint(hints, n.sound);
  // The page's text is shown as typed, never read as the server's markup.
  const std::string body =
      serverReadsMarkup ? shell::escapeXml(n.body, shell::Escaping::ElementText) : n.body;
  // The 0 replaces no earlier notification, the null pointer makes an empty action list, and -1
  // leaves the display time to the server.
  return g_variant_new("(susssasa{sv}i)", n.appName.c_str(), 0u, n.iconName.c_str(),
                       n.summary.c_str(), body.c_str(), nullptr, &hints, -1);
}

}  // namespace

// The constructor is private, which std::make_shared cannot reach. A shared pointer must own the
// object before send runs, because shared_from_this depends on it.
std::shared_ptr<FreedesktopNotifier> FreedesktopNotifier::create() {
  return std::shared_ptr<FreedesktopNotifier>(new FreedesktopNotifier());
}

void FreedesktopNotifier::send(shell::DesktopNotification notification, shell::DesktopDone done) {
  Pending pending{std::move(notification), std::move(done)};
  // Only Unknown starts a lookup. Three notifications sent before the answer cause one g_bus_get:
  // the first moves markup_ to Asking, the other two just join waiting_, and all three go out in
  // that order.
  switch (markup_) {
    case Markup::Read:
    case Markup::NotRead:
      dispatch(std::move(pending));
      return;
    case Markup::Asking:
      waiting_.push_back(std::move(pending));
      return;
    case Markup::Unknown:
      waiting_.push_back(std::move(pending));
      markup_ = Markup::Asking;
      g_bus_get(G_BUS_TYPE_SESSION, nullptr, &FreedesktopNotifier::onBus,
                new Self(shared_from_this()));
      return;
  }
}

void FreedesktopNotifier::onBus(GObject*, GAsyncResult* result, gpointer data) {
  // Takes back the heap copy made by send, so it is freed on every return and the notifier
  // outlives the callback.
  const std::unique_ptr<Self> self(static_cast<Self*>(data));
  ErrorPtr error;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, error.out()));
  if (!bus) {
    (*self)->sayMissing(error.get());  // without a session bus there is no server either
    (*self)->failWaiting(error.get());
    return;
  }
  (*self)->bus_ = std::move(bus);
  (*self)->askCapabilities();
}

void FreedesktopNotifier::askCapabilities() {
  // Naming the reply type makes GLib turn an answer of another shape into an error, so
  // capabilitiesKnown can unpack its reply unchecked.
  g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         &FreedesktopNotifier::onCapabilities, new Self(shared_from_this()));
}

void FreedesktopNotifier::onCapabilities(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Self> self(static_cast<Self*>(data));
  ErrorPtr error;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
  if (reply != nullptr) {
    (*self)->capabilitiesKnown(reply);
    g_variant_unref(reply);
  } else if (serverMissing(error.get()) || g_dbus_connection_is_closed(G_DBUS_CONNECTION(source))) {
    (*self)->failWaiting(error.get());
  } else {
    // A server that answers but cannot list what it does still shows notifications: plain text.
    (*self)->capabilitiesUnreadable(error.get());
  }
}

void FreedesktopNotifier::capabilitiesUnreadable(const GError* error) {
  if (!saidUnreadable_) {
    saidUnreadable_ = true;
    shell::log::line(
        std::string("the desktop notification server's capabilities cannot be read (") +
        (error != nullptr && error->message != nullptr ? error->message : "no answer") +
        "); notifications are sent as plain text");
  }
  // Set before the loop, since dispatch reads markup_ to decide on escaping.
  markup_ = Markup::NotRead;
  auto waiting = std::exchange(waiting_, {});
  for (auto& pending : waiting) dispatch(std::move(pending));
}

// Settles the markup state, then sends what waited. A list of "body" and "body-markup" ends as
// Read; "body" alone, or an empty list, stays NotRead because the whole word must match.
void FreedesktopNotifier::capabilitiesKnown(GVariant* reply) {
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply, "(as)", &capabilities);
  markup_ = Markup::NotRead;
  const gchar* capability = nullptr;
  // "&s" lends a pointer into the reply instead of copying, so the strings are valid only while
  // the caller still holds the reply.
  while (g_variant_iter_next(capabilities, "&s", &capability)) {
    if (kBodyMarkup == capability) markup_ = Markup::Read;
  }
  g_variant_iter_free(capabilities);
  auto waiting = std::exchange(waiting_, {});
  for (auto& pending : waiting) dispatch(std::move(pending));
}

void FreedesktopNotifier::dispatch(Pending pending) {
  // The call keeps the connection alive until it completes and consumes the floating parameters.
  g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "Notify",
                         notifyParameters(pending.notification, markup_ == Markup::Read),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         &FreedesktopNotifier::onNotified,
                         new NotifyCall{shared_from_this(), std::move(pending.done)});
}

void FreedesktopNotifier::onNotified(GObject* source, GAsyncResult* result, gpointer data) {
  // Frees the call's data on return, after the completion has been given its outcome.
  const std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
  ErrorPtr error;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
  if (reply != nullptr) {
    g_variant_unref(reply);
  } else if (serverMissing(error.get())) {
    // The server went away; the one that comes next may read markup differently.
    if (call->notifier->markup_ != Markup::Asking) call->notifier->markup_ = Markup::Unknown;
    // A lookup already under way keeps its Asking state above; going back to Unknown would let the
    // next send start a second one.
    call->notifier->sayMissing(error.get());
  }
  finishDesktopCall(call->done, error.get());
}

// The state is reset and the queue emptied before completions are called, so one that sends again
// begins a fresh lookup and does not disturb the list being walked.
void FreedesktopNotifier::failWaiting(const GError* error) {
  markup_ = Markup::Unknown;
  bus_.reset();
  if (serverMissing(error)) sayMissing(error);
  auto waiting = std::exchange(waiting_, {});
  for (auto& pending : waiting) finishDesktopCall(pending.done, error);
}

void FreedesktopNotifier::sayMissing(const GError* error) {
  // The flag is also set by busGone, which silences this message without it ever being printed
  // here.
  if (saidMissing_) return;
  saidMissing_ = true;
  shell::log::line(std::string("no desktop notification server answers on the session bus (") +
                   (error != nullptr && error->message != nullptr ? error->message : "no bus") +
                   "); notifications are not shown");
}

}  // namespace selvaro::platform::gtk
