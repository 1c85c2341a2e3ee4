/*
 * Puts tray icons on the session bus as StatusNotifierItem objects and brings clicks and menu
 * choices back to the program's handlers. buildImpl fills an Item and returns at once; callbacks
 * then fetch the bus, export the object, request a bus name for item number 1, and watch for a
 * watcher, registering whenever one appears. Hosts read the state through property(), and the
 * setters store a value before they emit its signal. The tray owns the items, while handles and
 * pending callbacks hold weak references, so a removed item just stops answering. shutdown()
 * undoes all of this and may be repeated.
 */
#include "platform/gtk/tray/sni_tray.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/tray/dbus_menu.hpp"
#include "shell/log.hpp"

namespace selvaro::platform::gtk {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Item number 1 uses the two paths as they are; later ones append their number, as in
// /StatusNotifierItem/2 and /MenuBar/2.
constexpr const char* kFirstItemPath = "/StatusNotifierItem";
constexpr const char* kFirstMenuPath = "/MenuBar";
// removeAll() runs at exit; a stuck bus must not keep the process alive for long.
constexpr int kReleaseTimeoutMs = 2000;
// RequestName: fail instead of waiting in the queue for the name.
constexpr guint32 kDoNotQueue = 4;
// RequestName's answer when the caller has become the owner of the name.
constexpr guint32 kPrimaryOwner = 1;

// The contract GDBus enforces: calls to members not declared here do not reach the callbacks, and
// property() must return the type declared for each name. Everything is read-only, which is why
// kItemVTable has no setter.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <method name="ProvideXdgActivationToken">
      <arg name="token" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

// Callback data handed to GLib: a weak reference, so a late callback never touches a removed item.
using WeakItem = std::weak_ptr<SniTray::Item>;

// For the registrations that can call back many times: the exported object and the name watch.
// Callbacks that run once free their WeakItem through a unique_ptr instead.
void deleteWeak(gpointer data) {
  delete static_cast<WeakItem*>(data);
}

// The element type is spelled out because an empty array has no child to infer it from. The result
// is floating, so the receiver has to consume or sink it.
GVariant* emptyPixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// IconPixmap wants ARGB32 in network byte order: A, R, G, B for every pixel.
GVariant* pixmapsOf(const std::optional<shell::Image>& image) {
  // An image whose byte count does not match its size is treated like no image. Both branches
  // return a full reference, not a floating one, because the item keeps the value and hands it out
  // on many reads.
  if (!image || image->width == 0 || image->height == 0 ||
      image->rgba.size() != std::size_t{image->width} * image->height * 4) {
    return g_variant_ref_sink(emptyPixmaps());
  }
  std::vector<std::uint8_t> argb(image->rgba.size());
  // A pixel stored as 10, 20, 30, 255 comes out as 255, 10, 20, 30. The size check above makes the
  // length a multiple of four, so i + 3 stays in range.
  for (std::size_t i = 0; i < argb.size(); i += 4) {
    argb[i] = image->rgba[i + 3];
    argb[i + 1] = image->rgba[i];
    argb[i + 2] = image->rgba[i + 1];
    argb[i + 3] = image->rgba[i + 2];
  }
  // GLib copies the bytes here, so argb may go on return. The floating bytes are consumed by the
  // pixmap and the pixmap by the array, which leaves only the array to sink.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  GVariant* pixmap = g_variant_new("(ii@ay)", static_cast<gint32>(image->width),
                                   static_cast<gint32>(image->height), bytes);
  return g_variant_ref_sink(g_variant_new_array(nullptr, &pixmap, 1));
}

std::string errorText(GError* error) {
  return error != nullptr ? error->message : "unknown error";
}

// Cancellation comes from shutdown(), so the callbacks treat it as an ordinary end and log
// nothing.
bool cancelled(GError* error) {
  return error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// Whether taking an item off the bus waits until the bus has done it (at exit) or not.
enum class WaitForBus : bool { No, Yes };

}  // namespace

// One icon: the values hosts read, the handlers, and its presence on the bus. An objectId or
// watchId of 0 means not exported or not watching; emit() and shutdown() rely on that.
struct SniTray::Item {
  SniTray* tray = nullptr;  // alive as long as it holds this item
  // Set by buildImpl right after construction, so that members can give callbacks a weak reference
  // instead of a bare this.
  WeakItem self;
  // Order of creation. Number 1 alone requests a bus name; the others register by object path.
  int number = 0;
  std::string trayId;
  std::string objectPath;
  std::string menuPath;
  std::string busName;
  bool itemIsMenu = false;
  std::string title;
  std::string tooltip;
  bool visible = true;
  std::function<void(const shell::MenuEvent&)> onMenuEvent;
  std::function<void(const shell::TrayIconEvent&)> onIconEvent;
  // The permission to raise a window that a host gives just before it forwards a click or a
  // menu choice (on Wayland the click was the host's, not ours); goes with the next one.
  shell::ActivationToken offeredActivation;

  // An owned reference: setImage swaps it and the destructor releases it.
  GVariant* pixmaps = nullptr;
  GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  std::unique_ptr<DbusMenu> menu;
  GObjectPtr<GDBusConnection> connection;
  guint objectId = 0;
  guint watchId = 0;
  bool ownsName = false;

  Item() = default;
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  // When the tray has removed the item before, this shutdown finds the connection gone and returns
  // early.
  ~Item() {
    shutdown(WaitForBus::Yes);
    if (pixmaps != nullptr) g_variant_unref(pixmaps);
  }

  void buildMenu(const std::optional<shell::Menu>& shown);
  void setMenu(const std::optional<shell::Menu>& shown) {
    // The menu is null once shutdown() has run, and the change is then dropped.
    if (menu) menu->show(shown);
  }
  void setImage(const std::optional<shell::Image>& image);
  void setTitle(std::string text);
  void setTooltip(std::string text);
  void setVisible(bool shown);
  void onConnection(GObjectPtr<GDBusConnection> bus);
  void watchForWatcher();
  void registerWithWatcher();
  void deliverClick(shell::MouseButton button, int x, int y);
  void deliverMenuChoice(const std::string& id);
  GVariant* property(std::string_view name) const;
  // Tells hosts that listen; nothing to tell before the item is exported.
  void emit(const char* signal, GVariant* arguments = nullptr) const;
  void shutdown(WaitForBus wait);
  void report(const std::string& why) const { tray->reportMissingTray(why); }
};

namespace {

void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  // Answer at once: hosts wait for the reply, and the handlers run later on the main loop.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  const auto item = static_cast<WeakItem*>(data)->lock();
  if (!item) return;
  const std::string_view name(method);
  if (name == "ProvideXdgActivationToken") {
    const char* token = nullptr;
    g_variant_get(parameters, "(&s)", &token);
    // A token that from() refuses is stored as an empty one, so an older offer does not linger.
    item->offeredActivation =
        shell::ActivationToken::from(token).value_or(shell::ActivationToken{});
    return;
  }
  std::optional<shell::MouseButton> button;
  if (name == "Activate") {
    button = shell::MouseButton::Left;
  } else if (name == "ContextMenu") {
    button = shell::MouseButton::Right;
  } else if (name == "SecondaryActivate") {
    button = shell::MouseButton::Middle;
  }
  if (!button) return;  // Scroll means nothing to this program
  // The three methods left at this point all declare two int32 arguments, so one format string
  // fits them. Scroll has a string among its arguments and has already returned.
  gint32 x = 0;
  gint32 y = 0;
  g_variant_get(parameters, "(ii)", &x, &y);
  item->deliverClick(*button, x, y);
}

GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* name, GError** error, gpointer data) {
  const auto item = static_cast<WeakItem*>(data)->lock();
  if (!item) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "the tray icon is gone");
    return nullptr;
  }
  return item->property(name);
}

const GDBusInterfaceVTable kItemVTable = {onMethodCall, onGetProperty, nullptr, {}};

void onBusReady(GObject*, GAsyncResult* result, gpointer data) {
  // Frees the WeakItem on every way out; GLib calls this function once for each request.
  const std::unique_ptr<WeakItem> weak(static_cast<WeakItem*>(data));
  GError* error = nullptr;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, &error));
  const auto item = weak->lock();
  if (!bus) {
    // A null bus after a cancel means the icon was removed while waiting, which is not worth a
    // report.
    if (item && !cancelled(error)) {
      item->report("no session bus (" + errorText(error) + "); running without a tray icon");
    }
    g_clear_error(&error);
    return;
  }
  if (item) item->onConnection(std::move(bus));
}

void onNameRequested(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<WeakItem> weak(static_cast<WeakItem*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  const auto item = weak->lock();
  if (reply != nullptr) {
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    // Without the name the item still registers, under the connection's unique name.
    if (item) item->ownsName = answer == kPrimaryOwner;
  }
  // After a cancel the item has given up its connection, which the watch needs. Any other failure
  // still goes on, as owning the name is optional.
  const bool stop = cancelled(error);
  g_clear_error(&error);
  if (item && !stop) item->watchForWatcher();
}

// Runs for each new watcher, so an icon comes back after the watcher restarts: the new one knows
// nothing of earlier registrations.
void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  if (const auto item = static_cast<WeakItem*>(data)->lock()) item->registerWithWatcher();
}

void onWatcherVanished(GDBusConnection* connection, const gchar*, gpointer data) {
  // A bus that went away takes the watcher with it; the platform says that in its own words.
  if (connection == nullptr || g_dbus_connection_is_closed(connection)) return;
  if (const auto item = static_cast<WeakItem*>(data)->lock()) {
    item->report(
        "no StatusNotifierWatcher on the session bus; running without a tray icon until one "
        "appears");
  }
}

void onRegistered(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<WeakItem> weak(static_cast<WeakItem*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) g_variant_unref(reply);
  const auto item = weak->lock();
  // The item stays exported and watched after a refusal, so the next watcher to appear gets
  // another registration.
  if (reply == nullptr && item && !cancelled(error)) {
    item->report("the StatusNotifierWatcher refused the tray icon (" + errorText(error) +
                 "); running without a tray icon");
  }
  g_clear_error(&error);
}

}  // namespace

void SniTray::Item::buildMenu(const std::optional<shell::Menu>& shown) {
  // The callback captures a weak reference because the item owns the menu: a strong one would form
  // a cycle and keep both alive.
  menu = std::make_unique<DbusMenu>(menuPath, [weak = self](const std::string& id) {
    if (const auto item = weak.lock()) item->deliverMenuChoice(id);
  });
  menu->show(shown);
}

void SniTray::Item::setImage(const std::optional<shell::Image>& image) {
  // The new value is in place before the signal goes out, since hosts answer NewIcon by reading
  // IconPixmap again. The title and tooltip setters keep the same order. Before the export, the
  // stored value is simply what a host will read first.
  GVariant* old = std::exchange(pixmaps, pixmapsOf(image));
  if (old != nullptr) g_variant_unref(old);
  emit("NewIcon");
}

void SniTray::Item::setTitle(std::string text) {
  title = std::move(text);
  emit("NewTitle");
}

void SniTray::Item::setTooltip(std::string text) {
  tooltip = std::move(text);
  emit("NewToolTip");
}

void SniTray::Item::setVisible(bool shown) {
  visible = shown;
  // Unlike the other signals sent here, NewStatus carries its value. The variant is floating, and
  // emit() uses it up whether or not the item is exported.
  emit("NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive"));
}

void SniTray::Item::emit(const char* signal, GVariant* arguments) const {
  if (!connection || objectId == 0) {
    // GLib would have consumed the floating arguments; sinking and releasing them frees them when
    // nothing is sent.
    if (arguments != nullptr) g_variant_unref(g_variant_ref_sink(arguments));
    return;
  }
  // The null destination broadcasts the signal to every listener on the bus.
  g_dbus_connection_emit_signal(connection.get(), nullptr, objectPath.c_str(),
                                "org.kde.StatusNotifierItem", signal, arguments, nullptr);
}

void SniTray::Item::onConnection(GObjectPtr<GDBusConnection> bus) {
  // GLib hands out the shared connection after its bus went away too: an icon made since then
  // stays off the bus, as the platform has said.
  if (g_dbus_connection_is_closed(bus.get())) return;
  connection = std::move(bus);
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, &error);
  if (node != nullptr) {
    // Once registered, the WeakItem belongs to GLib, which calls deleteWeak when the object is
    // unregistered. GDBus keeps its own reference to the interface description, so the node can be
    // released at once.
    objectId =
        g_dbus_connection_register_object(connection.get(), objectPath.c_str(), node->interfaces[0],
                                          &kItemVTable, new WeakItem(self), &deleteWeak, &error);
    g_dbus_node_info_unref(node);
  }
  // Covers both failures: if the XML does not parse or the path cannot be registered, objectId is
  // still 0 and error tells why.
  if (objectId == 0) {
    report("cannot export the tray icon (" + errorText(error) + "); running without a tray icon");
    g_clear_error(&error);
    return;
  }
  if (number != 1) {
    // Later items share the connection, so they register by object path, not by name.
    watchForWatcher();
    return;
  }
  // The watch starts only in the reply, because registerWithWatcher picks its argument by whether
  // the name was granted.
  g_dbus_connection_call(
      connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", busName.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, cancellable.get(), &onNameRequested, new WeakItem(self));
}

// Reached only after the object is exported, so a host that hears of the registration finds
// something to read at the path.
void SniTray::Item::watchForWatcher() {
  // Calls back at once with the watcher's current state, and again whenever it changes.
  watchId = g_bus_watch_name_on_connection(connection.get(), kWatcherName,
                                           G_BUS_NAME_WATCHER_FLAGS_NONE, &onWatcherAppeared,
                                           &onWatcherVanished, new WeakItem(self), &deleteWeak);
}

void SniTray::Item::registerWithWatcher() {
  // The watcher accepts a bus name or an object path. Number 1 sends its name, such as
  // org.kde.StatusNotifierItem-4321-1, or the connection's unique name, such as :1.87, if the
  // request failed. Number 2 sends /StatusNotifierItem/2.
  std::string service = objectPath;
  if (number == 1) {
    service = ownsName ? busName : g_dbus_connection_get_unique_name(connection.get());
  }
  g_dbus_connection_call(connection.get(), kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", service.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable.get(), &onRegistered,
                         new WeakItem(self));
}

// The offered token is moved out when the click is posted, so press and release of this click
// share it and the next click starts with none.
void SniTray::Item::deliverClick(shell::MouseButton button, int x, int y) {
  // Hosts report a finished click; the handlers see its press and then its release.
  tray->main_.post(
      [weak = self, button, x, y, id = trayId, activation = std::exchange(offeredActivation, {})] {
        for (const auto state : {shell::ButtonState::Down, shell::ButtonState::Up}) {
          auto item = weak.lock();
          // The item is locked anew for each state: when the press handler removes the icon, no
          // release follows.
          if (!item) return;
          // Copied: the handler may remove the tray, and with it this item.
          const auto handler = item->onIconEvent;
          // Lets go of the item before the handler runs, so that this call does not keep a removed
          // item alive.
          item.reset();
          if (!handler) return;
          shell::TrayIconEvent event;
          event.kind = shell::TrayEventKind::Click;
          event.button = button;
          event.state = state;
          event.x = x;
          event.y = y;
          event.trayId = id;
          event.activation = activation;
          handler(event);
        }
      });
}

void SniTray::Item::deliverMenuChoice(const std::string& id) {
  tray->main_.post([weak = self, id, activation = std::exchange(offeredActivation, {})] {
    auto item = weak.lock();
    if (!item) return;
    // Copied and then released for the same reason as in deliverClick: the choice may remove the
    // icon.
    const auto handler = item->onMenuEvent;
    item.reset();
    if (handler) handler(shell::MenuEvent{id, activation});
  });
}

GVariant* SniTray::Item::property(std::string_view name) const {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") {
    // Hosts keep per-item settings under the Id, so a page's icons get ids of their own.
    const char* program = g_get_prgname();
    std::string id = program != nullptr ? program : "selvaro-desktop";
    // With a program named demo, item 1 reports "demo" and a second item with the id "tray-2"
    // reports "demo-tray-2".
    if (number != 1) id += "-" + trayId;
    return g_variant_new_string(id.c_str());
  }
  if (name == "Status") return g_variant_new_string(visible ? "Active" : "Passive");
  if (name == "Title") return g_variant_new_string(title.c_str());
  if (name == "WindowId") return g_variant_new_int32(0);
  // GDBus takes over the value it gets. The stored pixmaps must survive the read, so a reference
  // is added; the other values are new and floating.
  if (name == "IconPixmap") return g_variant_ref(pixmaps);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return emptyPixmaps();
  if (name == "ToolTip") {
    // The four parts are icon name, icon pixmaps, title and text. The tooltip goes into the title,
    // and the rest stays empty.
    return g_variant_new("(s@a(iiay)ss)", "", emptyPixmaps(), tooltip.c_str(), "");
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(itemIsMenu);
  if (name == "Menu") return g_variant_new_object_path(menuPath.c_str());
  // IconName, OverlayIconName, AttentionIconName, AttentionMovieName: none.
  return g_variant_new_string("");
}

// The order counts. Cancelling first keeps pending replies from carrying on with an item that is
// going, and the Passive signal must leave while objectId is still set. Each step clears its own
// field, so a second call has nothing left to do.
void SniTray::Item::shutdown(WaitForBus wait) {
  g_cancellable_cancel(cancellable.get());
  if (watchId != 0) {
    g_bus_unwatch_name(watchId);
    watchId = 0;
  }
  menu.reset();
  if (!connection) return;
  if (objectId != 0) {
    // Hosts that keep listing an item registered by path at least stop showing it.
    if (visible) setVisible(false);
    g_dbus_connection_unregister_object(connection.get(), objectId);
    objectId = 0;
  }
  if (ownsName) {
    // Waits for the bus so that the item is gone for every host before the process ends.
    GVariant* reply = g_dbus_connection_call_sync(
        connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", busName.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kReleaseTimeoutMs, nullptr, nullptr);
    // A null reply, from an error or the timeout, is accepted: the item counts as released either
    // way.
    if (reply != nullptr) g_variant_unref(reply);
    ownsName = false;
  }
  // Sent messages may still be queued. At exit no loop will run to write them, so the call blocks
  // until they are out; otherwise the flush proceeds in the background.
  if (wait == WaitForBus::Yes) {
    g_dbus_connection_flush_sync(connection.get(), nullptr, nullptr);
  } else {
    g_dbus_connection_flush(connection.get(), nullptr, nullptr, nullptr);
  }
  connection.reset();
}

namespace {

// What the caller keeps: it reaches the item while the tray holds it.
class IconHandle final : public shell::TrayIcon {
 public:
  IconHandle(shell::MainThread& main, std::string id, WeakItem item)
      : shell::TrayIcon(main), id_(std::move(id)), item_(std::move(item)) {}
  // The handle's own copy, so the id can be read even after the icon is removed.
  const std::string& id() const override { return id_; }

 protected:
  shell::Result<> setImageImpl(std::optional<shell::Image> image) override {
    return with([&](SniTray::Item& item) { item.setImage(image); });
  }
  shell::Result<> setMenuImpl(std::optional<shell::Menu> menu) override {
    return with([&](SniTray::Item& item) { item.setMenu(menu); });
  }
  shell::Result<> setTooltipImpl(std::optional<std::string> tooltip) override {
    // No tooltip and an empty one look the same to a host; setTitleImpl treats a missing title
    // likewise.
    return with([&](SniTray::Item& item) { item.setTooltip(tooltip.value_or("")); });
  }
  shell::Result<> setTitleImpl(std::optional<std::string> title) override {
    return with([&](SniTray::Item& item) { item.setTitle(title.value_or("")); });
  }
  shell::Result<> setVisibleImpl(bool visible) override {
    return with([&](SniTray::Item& item) { item.setVisible(visible); });
  }
  shell::Result<> setMenuOnLeftClickImpl(bool menuOnLeftClick) override {
    // Hosts read ItemIsMenu when the icon is clicked; there is no signal for it.
    return with([&](SniTray::Item& item) { item.itemIsMenu = menuOnLeftClick; });
  }
  void removeImpl() override {
    // The local strong reference keeps the item alive while remove() erases the tray's own and
    // then shuts the item down.
    if (const auto item = item_.lock()) item->tray->remove(item);
  }

 private:
  // The setters share this path to the item. Once the tray has dropped it, they fail with a
  // message and change nothing.
  template <class F>
  shell::Result<> with(F change) {
    const auto item = item_.lock();
    if (!item) return shell::fail("the tray icon " + id_ + " has been removed");
    change(*item);
    return {};
  }

  std::string id_;
  WeakItem item_;
};

}  // namespace

SniTray::SniTray(shell::MainThread& main) : shell::Tray(main), main_(main) {}

// Items hold a bare pointer to the tray, so they are shut down while it still exists.
SniTray::~SniTray() {
  removeAllImpl();
}

shell::Result<std::shared_ptr<shell::TrayIcon>> SniTray::buildImpl(shell::TrayIconSpec spec) {
  auto item = std::make_shared<Item>();
  item->tray = this;
  item->self = item;
  // The counter only goes up here, so a new icon does not take over the paths of a removed one
  // that a host may still list.
  item->number = nextNumber_++;
  // An icon without an id is named after its number, for example "tray-3".
  item->trayId = spec.id.empty() ? "tray-" + std::to_string(item->number) : spec.id;
  const std::string suffix = item->number == 1 ? "" : "/" + std::to_string(item->number);
  item->objectPath = kFirstItemPath + suffix;
  item->menuPath = kFirstMenuPath + suffix;
  item->busName = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
                  std::to_string(item->number);
  // A host opens the menu on activation only for an item that is a menu.
  item->itemIsMenu = spec.menuOnLeftClick;
  item->title = spec.title.value_or("");
  item->tooltip = spec.tooltip.value_or("");
  item->visible = spec.visible;
  item->onMenuEvent = std::move(spec.onMenuEvent);
  item->onIconEvent = std::move(spec.onIconEvent);
  item->pixmaps = pixmapsOf(spec.image);
  item->buildMenu(spec.menu);
  // From here on the tray's list keeps the item alive; the bus request below gets only a weak
  // reference.
  items_.push_back(item);
  // Does not wait for the bus, so the caller gets a handle even where no tray exists. Changes made
  // meanwhile are stored and read by hosts after the export, and failures appear only in the log.
  g_bus_get(G_BUS_TYPE_SESSION, item->cancellable.get(), &onBusReady, new WeakItem(item));
  return std::shared_ptr<shell::TrayIcon>(
      shell::releasedOnMainThread(new IconHandle(main_, item->trayId, item), main_));
}

void SniTray::removeAllImpl() {
  // Taking the list over first leaves items_ empty while the shutdowns wait for the bus, so a
  // removal in between finds nothing to do.
  auto items = std::move(items_);
  items_.clear();
  for (const auto& item : items) item->shutdown(WaitForBus::Yes);
}

void SniTray::remove(const std::shared_ptr<Item>& item) {
  const auto found = std::ranges::find(items_, item);
  // A second removal, or one after removeAllImpl, ends here.
  if (found == items_.end()) return;
  items_.erase(found);
  // The program keeps running after a single removal, so this does not wait for the final flush.
  item->shutdown(WaitForBus::No);
}

// Logs only the first reason. With several icons, or a watcher that comes and goes, the same
// trouble would otherwise fill the log.
void SniTray::reportMissingTray(const std::string& why) {
  if (reported_) return;
  reported_ = true;
  shell::log::line(why);
}

}  // namespace selvaro::platform::gtk
