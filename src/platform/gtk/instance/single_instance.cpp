#include "platform/gtk/instance/single_instance.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "platform/gtk/gobject_ptr.hpp"

namespace selvaro::platform::gtk {
namespace {

// The program's own small protocol between its starts.
constexpr const char* kObjectPath = "/be/selvaro/Desktop/Instance";
constexpr const char* kInterface = "be.selvaro.Desktop.Instance";
constexpr const char* kIntrospection =
    "<node><interface name='be.selvaro.Desktop.Instance'>"
    "<method name='Show'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";

// RequestName flags and replies of the bus daemon.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

bool isNameChar(char c) {
  return g_ascii_isalnum(c) || c == '_' || c == '-';
}

std::string hashOf(const std::string& text, std::size_t length) {
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, text.c_str(),
                                                static_cast<gssize>(text.size()));
  std::string hex(digest);
  g_free(digest);
  return hex.substr(0, length);
}

// One spelling per folder: "~/.local/share/" and a symlinked home must meet.
std::string canonicalFolder(const std::string& folder) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(folder, ec);
  if (ec || canonical.empty()) canonical = std::filesystem::path(folder).lexically_normal();
  std::string text = canonical.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// What the exported object and its pending calls share with the ownership.
struct OwnerState {
  std::function<void(const shell::ActivationToken&)> show;
};

// Show's platform data keys, as desktop programs name the launcher's token.
constexpr const char* kActivationTokenKey = "activation-token";
constexpr const char* kStartupIdKey = "desktop-startup-id";

// One pending Show: who asked it, and the token it brought.
struct ShowRequest {
  std::weak_ptr<OwnerState> state;
  shell::ActivationToken activation;
};

void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  if (g_strcmp0(method, "Show") != 0) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
    return;
  }
  // The caller hears at once that the instance lives; the window comes back afterwards, on the
  // main loop, never inside the bus callback.
  GVariant* platformData = g_variant_get_child_value(parameters, 0);
  auto* pending = new ShowRequest{*static_cast<std::weak_ptr<OwnerState>*>(data),
                                  activationFromPlatformData(platformData)};
  g_variant_unref(platformData);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer job) -> gboolean {
        const auto* request = static_cast<ShowRequest*>(job);
        const auto state = request->state.lock();
        if (state && state->show) {
          const auto show = state->show;
          show(request->activation);
        }
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer job) { delete static_cast<ShowRequest*>(job); });
}

const GDBusInterfaceVTable kVTable{&onMethodCall, nullptr, nullptr, {}};

class BusOwnership final : public shell::InstanceOwnership {
 public:
  BusOwnership(GObjectPtr<GDBusConnection> bus, guint registration,
               std::shared_ptr<OwnerState> state)
      : bus_(std::move(bus)), registration_(registration), state_(std::move(state)) {}
  // The name itself is kept until the process ends: a start arriving while this one still
  // closes its profile must not open it beside us.
  ~BusOwnership() override { g_dbus_connection_unregister_object(bus_.get(), registration_); }

  void onShowRequested(std::function<void(const shell::ActivationToken&)> show) override {
    state_->show = std::move(show);
  }

 private:
  GObjectPtr<GDBusConnection> bus_;
  guint registration_;
  std::shared_ptr<OwnerState> state_;
};

GDBusInterfaceInfo* interfaceInfo() {
  // Parsed once and kept for the process: it describes a constant protocol.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node->interfaces[0];
}

// The reply of RequestName, or nullopt when the bus gave none.
std::optional<guint32> requestName(GDBusConnection* bus, const std::string& name,
                                   std::chrono::milliseconds wait, ErrorPtr& error) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(wait.count()), nullptr, error.out());
  if (reply == nullptr) return std::nullopt;
  guint32 code = 0;
  g_variant_get(reply, "(u)", &code);
  g_variant_unref(reply);
  return code;
}

enum class AskOutcome { Shown, OwnerGone, NoAnswer };

AskOutcome askToShow(GDBusConnection* bus, const std::string& name,
                     const shell::ActivationToken& activation, std::chrono::milliseconds wait) {
  ErrorPtr error;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, name.c_str(), kObjectPath, kInterface, "Show",
      g_variant_new_tuple(std::array{showPlatformData(activation)}.data(), 1), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(wait.count()), nullptr, error.out());
  if (reply != nullptr) {
    g_variant_unref(reply);
    return AskOutcome::Shown;
  }
  // The owner ended between our request and our call: the profile may be free now.
  if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    return AskOutcome::OwnerGone;
  }
  return AskOutcome::NoAnswer;
}

// Whether the name is free within `wait`; false also when the bus does not say.
bool waitForNameToGo(GDBusConnection* bus, const std::string& name,
                     std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(wait.count()), nullptr, nullptr);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (!owned) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    g_usleep(50 * 1000);
  }
}

}  // namespace

GVariant* showPlatformData(const shell::ActivationToken& activation) {
  GVariantBuilder data;
  g_variant_builder_init(&data, G_VARIANT_TYPE_VARDICT);
  if (!activation.empty()) {
    for (const char* key : {kActivationTokenKey, kStartupIdKey}) {
      g_variant_builder_add(&data, "{sv}", key, g_variant_new_string(activation.text.c_str()));
    }
  }
  return g_variant_builder_end(&data);
}

shell::ActivationToken activationFromPlatformData(GVariant* data) {
  if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE_VARDICT)) return {};
  for (const char* key : {kActivationTokenKey, kStartupIdKey}) {
    const char* text = nullptr;
    if (g_variant_lookup(data, key, "&s", &text)) {
      if (auto token = shell::ActivationToken::from(text)) return *token;
    }
  }
  return {};
}

std::string instanceBusName(const std::string& identifier, const std::string& profileFolder) {
  std::string name;
  std::string label;
  auto flush = [&] {
    if (label.empty()) return;
    // A label of a bus name may not start with a digit.
    if (g_ascii_isdigit(label.front())) label.insert(0, "_");
    if (!name.empty()) name += '.';
    name += label;
    label.clear();
  };
  for (const char c : identifier) {
    if (c == '.') {
      flush();
    } else {
      label += isNameChar(c) ? c : '_';
    }
  }
  flush();
  const std::string profile = "Profile_" + hashOf(canonicalFolder(profileFolder), 16);
  name = name.empty() ? profile : name + "." + profile;
  // Bus names are at most 255 characters; an identifier too long for that still gets a name of
  // its own.
  if (!g_dbus_is_name(name.c_str())) {
    name = "be.selvaro.Desktop.I" + hashOf(identifier, 16) + "." + profile;
  }
  return name;
}

shell::Result<shell::InstanceClaim> claimInstance(const shell::InstanceKey& key,
                                                  const shell::ActivationToken& activation,
                                                  std::chrono::milliseconds wait,
                                                  std::chrono::milliseconds endWait) {
  using namespace shell::instance_claim;
  ErrorPtr error;
  auto bus =
      GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  // No session bus: nothing to meet other starts on, and nothing worth saying.
  if (!bus) return Unguarded{};

  const std::string name = instanceBusName(key.identifier, key.profileFolder);
  // Twice at most: once more when the owner ended while we asked it or waited for it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The object is there before the name, so whoever finds the name finds Show behind it.
    auto state = std::make_shared<OwnerState>();
    const guint registration = g_dbus_connection_register_object(
        bus.get(), kObjectPath, interfaceInfo(), &kVTable, new std::weak_ptr<OwnerState>(state),
        [](gpointer data) { delete static_cast<std::weak_ptr<OwnerState>*>(data); }, error.out());
    if (registration == 0) return Unguarded{error->message};

    const auto code = requestName(bus.get(), name, wait, error);
    if (code && (*code == kPrimaryOwner || *code == kAlreadyOwner)) {
      return Owner{std::make_unique<BusOwnership>(std::move(bus), registration, std::move(state))};
    }
    g_dbus_connection_unregister_object(bus.get(), registration);
    // A bus that cannot give out names is as good as none.
    if (!code) return Unguarded{error ? error->message : "the session bus did not answer"};

    switch (askToShow(bus.get(), name, activation, wait)) {
      case AskOutcome::Shown:
        // No window of ours will ever map, so the launcher's busy cursor ends here.
        if (gdk_display_get_default() != nullptr) gdk_notify_startup_complete();
        return HandedOver{};
      case AskOutcome::OwnerGone:
        continue;
      case AskOutcome::NoAnswer:
        // Quitting, perhaps: its clean-up runs outside its main loop, then its name goes.
        if (waitForNameToGo(bus.get(), name, endWait)) continue;
        break;
    }
    break;
  }
  return shell::fail("another instance of the program holds the profile " + key.profileFolder +
                     " and does not answer");
}

}  // namespace selvaro::platform::gtk
