/*
 * Tracks whether the desktop prefers dark or light, starting from GTK's settings and moving to the
 * settings portal once that delivers a usable value. The constructor sets a first scheme
 * synchronously, then asks for the session bus; when it arrives, onBus subscribes to changes and
 * starts a read. Portal values pass through schemeOf and takePortalValue, and later changes from
 * either source end in set, which reports only real differences. Each GLib callback owns a
 * Callback whose life token tells it whether the object still exists.
 */
#include "platform/gtk/desktop/gtk_appearance.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace selvaro::platform::gtk {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// Case is ignored, so "Adwaita:dark" and "Adwaita-Dark" both match. The length check keeps the
// comparison from starting before a short name.
bool isDarkThemeName(std::string_view name) {
  auto endsWith = [name](std::string_view suffix) {
    return name.size() >= suffix.size() &&
           g_ascii_strncasecmp(name.data() + name.size() - suffix.size(), suffix.data(),
                               suffix.size()) == 0;
  };
  return endsWith(":dark") || endsWith("-dark");
}

// GTK's own preference; GTK_THEME overrides the configured theme, as it does for GTK itself.
shell::ColorScheme gtkScheme(GtkSettings* settings) {
  gboolean preferDark = FALSE;
  gchar* configured = nullptr;
  if (settings != nullptr) {
    g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name",
                 &configured, nullptr);
  }
  const char* fromEnvironment = g_getenv("GTK_THEME");
  // GTK_THEME replaces only the theme name, even when it is set but empty; the prefer-dark setting
  // still counts on its own.
  const char* theme = fromEnvironment != nullptr ? fromEnvironment : configured;
  const bool dark = preferDark != FALSE || (theme != nullptr && isDarkThemeName(theme));
  // `theme` may point into this copy, so it is freed only after the name has been tested.
  g_free(configured);
  return dark ? shell::ColorScheme::Dark : shell::ColorScheme::Light;
}

// color-scheme is 1 for dark; 0 (no preference) and 2 (light) mean light. Older portals wrap
// the value in one more variant.
std::optional<shell::ColorScheme> schemeOf(GVariant* value) {
  // The extra reference lets the loop release each layer it strips while the caller keeps its own.
  VariantPtr inner(g_variant_ref(value));
  while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT)) {
    // The inner value is fetched with its own reference before reset releases the wrapper around
    // it.
    inner.reset(g_variant_get_variant(inner.get()));
  }
  // Any other type is reported as no scheme, so an odd value leaves the current one untouched.
  if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(inner.get()) == 1 ? shell::ColorScheme::Dark
                                                : shell::ColorScheme::Light;
}

}  // namespace

// What every GLib callback holds: the appearance, valid only while its token lives.
struct GtkAppearance::Callback {
  shell::LifeToken life;
  GtkAppearance* self;
  const char* method = nullptr;  // of a portal read

  // Callbacks must reach the object through this, since `self` dangles once the life token has
  // ended.
  GtkAppearance* target() const { return life.alive() ? self : nullptr; }
  static void release(gpointer data) { delete static_cast<Callback*>(data); }
};

GtkAppearance::GtkAppearance(shell::MainThread& main)
    : shell::Appearance(main),
      cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
      gtkSettings_(GObjectPtr<GtkSettings>::ref(gtk_settings_get_default())) {
  // Stored directly rather than through set, so the starting value is not announced as a change.
  scheme_ = gtkScheme(gtkSettings_.get());
  if (gtkSettings_) {
    for (const char* signal :
         {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"}) {
      gtkHandlers_.push_back(g_signal_connect_data(
          gtkSettings_.get(), signal, G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
            auto* self = static_cast<Callback*>(data)->target();
            // Once the portal has supplied a value, GTK's signals are ignored; source_ is never
            // set back to Gtk.
            if (self != nullptr && self->source_ == Source::Gtk) {
              self->set(gtkScheme(self->gtkSettings_.get()));
            }
          }),
          new Callback{life_, this}, [](gpointer data, GClosure*) { Callback::release(data); },
          G_CONNECT_DEFAULT));
    }
  }
  g_bus_get(
      G_BUS_TYPE_SESSION, cancellable_.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        // The callback runs even for a cancelled request, so taking ownership here frees the data
        // in every case.
        const std::unique_ptr<Callback> callback(static_cast<Callback*>(data));
        ErrorPtr error;
        auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, error.out()));
        // Without a session bus GTK stays the source.
        if (auto* self = callback->target(); self != nullptr && bus) self->onBus(std::move(bus));
      },
      new Callback{life_, this});
}

GtkAppearance::~GtkAppearance() {
  // Ended first, so a callback that still runs after the cancellation finds no target.
  life_.end();
  g_cancellable_cancel(cancellable_.get());
  if (bus_ && settingChanged_ != 0)
    g_dbus_connection_signal_unsubscribe(bus_.get(), settingChanged_);
  for (const gulong handler : gtkHandlers_)
    g_signal_handler_disconnect(gtkSettings_.get(), handler);
}

void GtkAppearance::onBus(GObjectPtr<GDBusConnection> bus) {
  bus_ = std::move(bus);
  // Subscribed before the first read, so no change can fall between the two.
  settingChanged_ = g_dbus_connection_signal_subscribe(
      bus_.get(), kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kNamespace,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
         GVariant* parameters, gpointer data) {
        auto* self = static_cast<Callback*>(data)->target();
        // The type is checked before unpacking because g_variant_get requires the format to match.
        if (self == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
        const gchar* space = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        // The two strings are borrowed from `parameters`, while the value comes with a reference
        // that `owned` releases.
        g_variant_get(parameters, "(&s&s@v)", &space, &key, &value);
        const VariantPtr owned(value);
        // The namespace may carry other keys, so the key is compared as well.
        if (std::string_view(space) == kNamespace && std::string_view(key) == kKey)
          (void)self->takePortalValue(value);
      },
      new Callback{life_, this}, &Callback::release);
  read("ReadOne");
}

// `method` is kept as a bare pointer until the reply arrives, so it must be a string literal or
// live as long.
void GtkAppearance::read(const char* method) {
  g_dbus_connection_call(
      bus_.get(), kPortalName, kPortalPath, kSettingsInterface, method,
      g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1,
      cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Callback> callback(static_cast<Callback*>(data));
        ErrorPtr error;
        const VariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        if (auto* self = callback->target()) self->onReadReply(callback->method, reply.get());
      },
      new Callback{life_, this, method});
}

// A null reply means the call failed. A failed or unusable ReadOne leads to one Read; a failed
// Read matches no further step, so the attempts end there.
void GtkAppearance::onReadReply(const char* method, GVariant* reply) {
  if (reply != nullptr) {
    const VariantPtr value(g_variant_get_child_value(reply, 0));
    if (takePortalValue(value.get())) return;
  }
  // Portals before version 2 have only Read; when that fails too, GTK stays the source.
  if (std::string_view(method) == "ReadOne") read("Read");
}

bool GtkAppearance::takePortalValue(GVariant* value) {
  const auto scheme = schemeOf(value);
  if (!scheme) return false;
  // Switched even when the scheme stays the same, because from here on the portal alone decides.
  source_ = Source::Portal;
  set(*scheme);
  return true;
}

void GtkAppearance::set(shell::ColorScheme scheme) {
  // The exchange stores the new value before changed() runs and returns the old one, so a repeated
  // Dark after Dark reports nothing.
  if (scheme_.exchange(scheme) != scheme) changed(scheme);
}

}  // namespace selvaro::platform::gtk
