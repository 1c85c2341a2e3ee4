/*
 * Drives the tray tests' D-Bus side. A PrivateBus spawns a dbus-daemon and reads its address from
 * a pipe; a TrayBus holds one connection, either to such an address or to the session bus. Its
 * queries and actions go through call(), which blocks until a reply, an error or the timeout, and
 * they turn a null reply into an empty, false or nullopt result. A registration becomes an item
 * address through addressOf(), and that address leads to the item's properties, its menu path and
 * its menu entries.
 */
#include "e2e/tray/tray_bus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string_view>

// POSIX leaves this declaration to the program; the daemon is spawned with this environment.
extern char** environ;

namespace selvaro::testing {
namespace {

// Serves as the bus name to call and also as the interface name in the property lookup.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr int kCallTimeoutMs = 5000;

// The "&s" format borrows the text from the dictionary, so it is copied into the returned string
// before the caller releases the dictionary. A missing key or a value of another type gives an
// empty string.
std::string stringOf(GVariant* dict, const char* key) {
  const char* value = nullptr;
  if (g_variant_lookup(dict, key, "&s", &value)) return value;
  return {};
}

}  // namespace

// Counts lines, not occurrences: for "a a\nb\na" and the needle "a" the result is 2.
int countLinesWith(const std::string& text, const std::string& needle) {
  std::istringstream lines(text);
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(needle) != std::string::npos) ++count;
  }
  return count;
}

// The new peer is started before the assignment releases an earlier one, so a restart needs stop()
// first.
bool WatcherService::start(std::chrono::milliseconds timeout) {
  peer_ = PythonPeer::start("e2e/tray/sni_watcher.py", {}, timeout);
  return peer_ != nullptr;
}

void WatcherService::stop() {
  peer_.reset();
}

std::unique_ptr<PrivateBus> PrivateBus::start(std::chrono::milliseconds timeout) {
  int out[2];
  // Close-on-exec keeps both original ends out of the daemon; the dup2 action gives it a copy of
  // the write end as its stdout, without that flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<std::string> words{"dbus-daemon", "--session", "--nofork", "--print-address=1"};
  std::vector<char*> argv;
  // These pointers refer into the strings of words, which must stay unchanged until the spawn has
  // returned.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Created before the spawn so that any return after a successful one ends the daemon through the
  // destructor.
  std::unique_ptr<PrivateBus> bus(new PrivateBus());
  const int rc = posix_spawnp(&bus->pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    // After a failed spawn the pid's content is unspecified; -1 keeps the destructor from
    // signalling some other process.
    bus->pid_ = -1;
    ::close(out[0]);
    return nullptr;
  }
  // The daemon prints its address once it listens.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string text;
  // The address may arrive in pieces, so reads go on until a newline. The single deadline covers
  // them all: each poll gets just the time that is left.
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd{out[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    // Zero is end of file, seen when the daemon exits early, because the parent has closed its own
    // write end.
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  const auto end = text.find('\n');
  if (end == std::string::npos) return nullptr;
  bus->address_ = text.substr(0, end);
  return bus;
}

PrivateBus::~PrivateBus() {
  end();
}

void PrivateBus::end() {
  // Makes a second call harmless, as when the destructor follows an explicit end(). It also
  // matters because kill() takes 0 and negative values as whole groups of processes.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  // Once reaped, the number may be given to another process.
  pid_ = -1;
}

// A connection made this way does not end the process when the bus closes, unlike the shared one
// from g_bus_get_sync. If connecting fails, bus_ stays null and each call() returns null.
TrayBus::TrayBus(const std::string& address) {
  bus_ = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

TrayBus::TrayBus() {
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

TrayBus::~TrayBus() {
  if (bus_ != nullptr) g_object_unref(bus_);
}

// Takes over a floating args, also without a connection. The caller must unref a non-null reply.
// Null stands for every failure: no connection, a D-Bus error, the timeout or a reply whose type
// differs from replyType.
GVariant* TrayBus::call(const std::string& busName, const std::string& path,
                        const std::string& interface, const std::string& method, GVariant* args,
                        const char* replyType) {
  if (bus_ == nullptr) {
    if (args != nullptr) g_variant_unref(g_variant_ref_sink(args));
    return nullptr;
  }
  return g_dbus_connection_call_sync(bus_, busName.c_str(), path.c_str(), interface.c_str(),
                                     method.c_str(), args,
                                     replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
}

// An empty result means either no registrations or a failed call, so callers poll until something
// appears.
std::vector<Registration> TrayBus::registrations() {
  std::vector<Registration> result;
  GVariant* reply = call(kWatcherName, kWatcherPath, "be.selvaro.test.Watcher", "Registrations",
                         nullptr, "(a(ss))");
  if (reply == nullptr) return result;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(a(ss))", &iter);
  const char* sender = nullptr;
  const char* service = nullptr;
  while (g_variant_iter_loop(iter, "(&s&s)", &sender, &service)) {
    result.push_back({sender, service});
  }
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return result;
}

std::vector<std::string> TrayBus::registeredItems() {
  std::vector<std::string> result;
  GVariant* reply =
      call(kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", kWatcherName, "RegisteredStatusNotifierItems"), "(v)");
  if (reply == nullptr) return result;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  GVariantIter iter;
  // An iterator on the stack holds no reference of its own, so value must outlive the loop.
  g_variant_iter_init(&iter, value);
  const char* item = nullptr;
  while (g_variant_iter_loop(&iter, "&s", &item)) result.emplace_back(item);
  g_variant_unref(value);
  g_variant_unref(reply);
  return result;
}

bool TrayBus::nameHasOwner(const std::string& name) {
  GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", g_variant_new("(s)", name.c_str()), "(b)");
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

// The bus daemon answers this, not the named peer; nullopt covers a name without an owner as well
// as a failed call.
std::optional<pid_t> TrayBus::pidOf(const std::string& name) {
  GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), "(u)");
  if (reply == nullptr) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

// A service that starts with a slash is an object path on the sender's connection: ":1.7" with
// "/StatusNotifierItem/2" gives exactly that pair. Anything else is taken as a bus name with the
// default path.
ItemAddress TrayBus::addressOf(const Registration& registration) {
  if (!registration.service.empty() && registration.service.front() == '/') {
    return {registration.sender, registration.service};
  }
  return {registration.service, "/StatusNotifierItem"};
}

std::optional<std::string> TrayBus::itemProperty(const ItemAddress& item, const std::string& name) {
  GVariant* reply = call(item.busName, item.path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()), "(v)");
  if (reply == nullptr) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // FALSE leaves out type annotations, but strings keep their quotes: a Status of Active comes
  // back as 'Active', quotes included.
  gchar* text = g_variant_print(value, FALSE);
  std::string result = text;
  g_free(text);
  g_variant_unref(value);
  g_variant_unref(reply);
  return result;
}

std::vector<Pixmap> TrayBus::iconPixmaps(const ItemAddress& item) {
  std::vector<Pixmap> result;
  GVariant* reply = call(item.busName, item.path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconPixmap"), "(v)");
  if (reply == nullptr) return result;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // Unpacking a value of another type with the format below would be a GLib usage error, so such a
  // value yields no pixmaps.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE("a(iiay)"))) {
    for (gsize i = 0; i < g_variant_n_children(value); ++i) {
      GVariant* entry = g_variant_get_child_value(value, i);
      Pixmap pixmap;
      GVariant* bytes = nullptr;
      g_variant_get(entry, "(ii@ay)", &pixmap.width, &pixmap.height, &bytes);
      gsize size = 0;
      // The data pointer borrows from bytes, so the pixels are copied before the unref.
      const auto* data = static_cast<const std::uint8_t*>(
          g_variant_get_fixed_array(bytes, &size, sizeof(std::uint8_t)));
      pixmap.argb.assign(data, data + size);
      g_variant_unref(bytes);
      g_variant_unref(entry);
      result.push_back(std::move(pixmap));
    }
  }
  g_variant_unref(value);
  g_variant_unref(reply);
  return result;
}

// Suits only methods that take two integers. True means that the item answered, not that the
// window has already changed.
bool TrayBus::callItem(const ItemAddress& item, const std::string& method, int x, int y) {
  GVariant* reply = call(item.busName, item.path, "org.kde.StatusNotifierItem", method,
                         g_variant_new("(ii)", x, y), "()");
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

bool TrayBus::provideActivationToken(const ItemAddress& item, const std::string& token) {
  GVariant* reply = call(item.busName, item.path, "org.kde.StatusNotifierItem",
                         "ProvideXdgActivationToken", g_variant_new("(s)", token.c_str()), "()");
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

bool TrayBus::scrollItem(const ItemAddress& item, int delta, const std::string& orientation) {
  GVariant* reply = call(item.busName, item.path, "org.kde.StatusNotifierItem", "Scroll",
                         g_variant_new("(is)", delta, orientation.c_str()), "()");
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

std::string TrayBus::menuPathOf(const ItemAddress& item) {
  // Printed as: objectpath '/path'
  const auto printed = itemProperty(item, "Menu").value_or("");
  // Searching for the outer quotes works with or without a type prefix. For '/MenuBar' they are at
  // 0 and 9, so 8 characters from 1 are kept.
  const auto open = printed.find('\'');
  const auto close = printed.rfind('\'');
  // A lone quote is found by both searches at the same place and counts as no path.
  if (open == std::string::npos || close <= open) return {};
  return printed.substr(open + 1, close - open - 1);
}

// Fetches the layout anew, so the id is current. Only top-level entries are searched, and the
// first with the label wins.
bool TrayBus::choose(const ItemAddress& item, const std::string& label) {
  const std::string path = menuPathOf(item);
  for (const auto& entry : menu(item.busName, path)) {
    if (entry.label == label) return menuEvent(item.busName, path, entry.id, "clicked");
  }
  return false;
}

std::vector<MenuEntry> TrayBus::menu(const std::string& busName, const std::string& menuPath) {
  std::vector<MenuEntry> result;
  const char* noProperties[] = {nullptr};
  // Asks from the root, id 0, with no depth limit; the empty name list requests all properties.
  GVariant* reply = call(busName, menuPath, "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii^as)", 0, -1, noProperties), "(u(ia{sv}av))");
  if (reply == nullptr) return result;
  // Child 0 of the reply is the layout's revision, which is not used here.
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // Each child comes wrapped in a variant and must be unboxed before its fields can be read.
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntry entry;
    GVariant* properties = g_variant_get_child_value(child, 1);
    GVariant* grandchildren = g_variant_get_child_value(child, 2);
    g_variant_get_child(child, 0, "i", &entry.id);
    entry.label = stringOf(properties, "label");
    entry.type = stringOf(properties, "type");
    gboolean enabled = TRUE;
    // An entry without this property keeps the default of true from MenuEntry.
    if (g_variant_lookup(properties, "enabled", "b", &enabled)) entry.enabled = enabled != FALSE;
    entry.children = static_cast<int>(g_variant_n_children(grandchildren));
    g_variant_unref(grandchildren);
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
    result.push_back(std::move(entry));
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return result;
}

bool TrayBus::menuEvent(const std::string& busName, const std::string& menuPath, int id,
                        const std::string& eventId) {
  // The inner string variant is floating, so the outer g_variant_new takes it over and it needs no
  // unref.
  GVariant* reply = call(busName, menuPath, "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", id, eventId.c_str(), g_variant_new_string(""),
                                       static_cast<guint32>(0)),
                         "()");
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace selvaro::testing
