/*
 * Answers the shell's desktop requests with GLib calls: lookups and process starts are done before
 * returning, while URI launches and notifications carry on asynchronously. A notification is built
 * in notify, carried through the bus lookup to sendNotify, and its reply is collected in
 * finishNotify. These later steps discard errors, because the method that began them has already
 * returned success.
 */
#include "platform/gtk/gtk_desktop.hpp"

#include "shell/random.hpp"

#include <gio/gio.h>

namespace selvaro::platform::gtk {
namespace {

// Frees the error after copying its text, so the caller must not use it again.
std::string takeMessage(GError* error) {
  std::string message = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return message;
}

void finishLaunch(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) g_error_free(error);
}

void finishNotify(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr) g_error_free(error);
}

void sendNotify(GObject*, GAsyncResult* result, gpointer data) {
  GVariant* parameters = static_cast<GVariant*>(data);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    g_error_free(error);
    g_variant_unref(parameters);
    return;
  }
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &finishNotify,
                         nullptr);
  g_object_unref(bus);
}

}  // namespace

std::optional<std::string> GtkDesktop::environment(std::string_view name) const {
  // The view need not end in a null byte, so it is copied into a string first. A value that is not
  // UTF-8 reads as unset, while an empty one is returned as an empty string.
  const char* value = g_getenv(std::string(name).c_str());
  if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
  return std::string(value);
}

shell::Result<> GtkDesktop::spawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return shell::fail("no program to start");
  // The array borrows its pointers from argv, which outlives the call, and needs a closing null:
  // two arguments make three entries.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  GError* error = nullptr;
  // Without DO_NOT_REAP_CHILD GLib reaps the child itself; we never wait for it.
  if (!g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     &error)) {
    return shell::fail(takeMessage(error));
  }
  return {};
}

shell::Result<> GtkDesktop::openUri(const std::string& uri) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, &finishLaunch, nullptr);
  return {};
}

shell::Result<> GtkDesktop::showFolder(const std::string& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) return shell::fail(takeMessage(error));
  g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, &finishLaunch, nullptr);
  g_free(uri);
  return {};
}

shell::Result<> GtkDesktop::notify(const shell::DesktopNotification& n) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // Silence wins over a named sound; with neither, no sound hint is sent.
  if (n.silent) {
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  } else if (n.soundName) {
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(n.soundName->c_str()));
  }
  // Sinking the floating reference gives the variant an owner while the bus lookup is pending, as
  // it must last until sendNotify runs.
  GVariant* parameters =
      g_variant_ref_sink(g_variant_new("(susssasa{sv}i)", n.appId.c_str(), 0u, "", n.title.c_str(),
                                       n.body.c_str(), nullptr, &hints, -1));
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &sendNotify, parameters);
  return {};
}

std::string GtkDesktop::homeFolder() const {
  return g_get_home_dir();
}

std::string GtkDesktop::downloadFolder() const {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // An unset or empty folder falls back to the home folder, such as "/home/u/Downloads" for
  // "/home/u"; the folder is not created or checked.
  if (dir != nullptr && *dir != '\0') return dir;
  return homeFolder() + "/Downloads";
}

std::string GtkDesktop::dataHome() const {
  return g_get_user_data_dir();
}

std::string GtkDesktop::cacheHome() const {
  return g_get_user_cache_dir();
}

shell::Result<> GtkDesktop::randomBytes(std::span<std::byte> out) {
  return shell::systemRandom(out);
}

}  // namespace selvaro::platform::gtk
