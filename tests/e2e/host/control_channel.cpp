#include "e2e/host/control_channel.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "e2e/host/test_network.hpp"
#include "platform/gtk/window/address_bar.hpp"
#include "platform/gtk/window/window_chrome.hpp"
#include "platform/gtk/window/window_registry.hpp"

#ifdef __SANITIZE_ADDRESS__
// The sanitizer runtime's own count of the bytes its allocator holds (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace selvaro::testing {
namespace {

using nlohmann::json;

struct Channel {
  app::Application* app;
  std::shared_ptr<TestClock> clock;
  std::string buffer;
};

void reply(const json& id, bool ok, const json& valueOrError) {
  json out{{"id", id}, {"ok", ok}};
  out[ok ? "value" : "error"] = valueOrError;
  const std::string line = out.dump() + "\n";
  (void)!::write(1, line.data(), line.size());
}

// The windows pages opened by themselves, which the program names "popup-<n>" and keeps out of
// its registry: toplevels with that role, each holding its web view.
std::vector<std::pair<GtkWindow*, WebKitWebView*>> popupWindows() {
  std::vector<std::pair<GtkWindow*, WebKitWebView*>> found;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    const gchar* role = gtk_window_get_role(window);
    const auto* chrome = platform::gtk::WindowChrome::of(GTK_WIDGET(window));
    GtkWidget* child = chrome != nullptr ? chrome->view() : nullptr;
    if (role != nullptr && g_str_has_prefix(role, "popup-") && WEBKIT_IS_WEB_VIEW(child)) {
      found.emplace_back(window, WEBKIT_WEB_VIEW(child));
    }
  }
  g_list_free(toplevels);
  return found;
}

// The popup the program named `name` ("popup-<n>"), or nulls.
std::pair<GtkWindow*, WebKitWebView*> popupNamed(const std::string& name) {
  for (const auto& [window, view] : popupWindows()) {
    if (name == gtk_window_get_role(window)) return {window, view};
  }
  return {nullptr, nullptr};
}

// The program's address bar in `window`, when it has one.
GtkWidget* addressBarOf(GtkWindow* window) {
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
  if (content == nullptr || !GTK_IS_CONTAINER(content)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(content));
  GtkWidget* found = nullptr;
  for (GList* l = children; l != nullptr; l = l->next) {
    if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(l->data)),
                  platform::gtk::AddressBar::kWidgetName) == 0) {
      found = GTK_WIDGET(l->data);
    }
  }
  g_list_free(children);
  return found;
}

// What the bar says, its visible labels one after the other, and where it ends and the page
// begins in the window.
json addressBarState(GtkWindow* window, WebKitWebView* view) {
  GtkWidget* bar = addressBarOf(window);
  if (bar == nullptr) return json{{"exists", false}};
  std::string text;
  GList* children = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* l = children; l != nullptr; l = l->next) {
    GtkWidget* child = GTK_WIDGET(l->data);
    if (!GTK_IS_LABEL(child) || !gtk_widget_get_visible(child)) continue;
    if (!text.empty()) text += " ";
    text += gtk_label_get_text(GTK_LABEL(child));
  }
  g_list_free(children);
  int barBottom = 0, viewTop = 0;
  gtk_widget_translate_coordinates(bar, GTK_WIDGET(window), 0, gtk_widget_get_allocated_height(bar),
                                   nullptr, &barBottom);
  gtk_widget_translate_coordinates(GTK_WIDGET(view), GTK_WIDGET(window), 0, 0, nullptr, &viewTop);
  return json{{"exists", true},         {"shown", gtk_widget_get_mapped(bar) != FALSE},
              {"text", text},           {"height", gtk_widget_get_allocated_height(bar)},
              {"barBottom", barBottom}, {"viewTop", viewTop}};
}

std::shared_ptr<platform::gtk::GtkShellWindow> mainWindow(app::Application& app) {
  return std::dynamic_pointer_cast<platform::gtk::GtkShellWindow>(app.window(shell::Label{"main"}));
}

struct EvalRequest {
  json id;
};

void onEvalDone(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<EvalRequest> request(static_cast<EvalRequest*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value == nullptr) {
    reply(request->id, false, error != nullptr ? error->message : "evaluation failed");
    if (error != nullptr) g_error_free(error);
    return;
  }
  json out;
  if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
    char* text = jsc_value_to_json(value, 0);
    out = text != nullptr ? json::parse(text, nullptr, false) : json();
    if (out.is_discarded()) out = json();
    g_free(text);
  }
  g_object_unref(value);
  reply(request->id, true, out);
}

struct LoadWait {
  app::Application* app;
  json id;
  gulong handler = 0;
  WebKitWebView* view = nullptr;
};

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* wait = static_cast<LoadWait*>(data);
  // A load that failed, or an own page standing in for the platform's, is not it.
  const auto window = mainWindow(*wait->app);
  if (window && !window->gtkWebView().firstLoadFinished()) return;
  reply(wait->id, true, true);
  g_signal_handler_disconnect(view, wait->handler);
}

// Answers as soon as the first document of `main` has finished loading (not on a poll tick,
// so start-up can be timed with it).
void waitLoaded(app::Application* app, json id) {
  auto window = mainWindow(*app);
  if (window && window->gtkWebView().firstLoadFinished()) {
    reply(id, true, true);
    return;
  }
  if (window && !window->destroyed()) {
    auto* wait = new LoadWait{app, std::move(id)};
    wait->view = window->gtkWebView().native();
    wait->handler = g_signal_connect_data(
        wait->view, "load-changed", G_CALLBACK(&onLoadChanged), wait,
        [](gpointer data, GClosure*) { delete static_cast<LoadWait*>(data); }, G_CONNECT_AFTER);
    return;
  }
  // Not created yet: the window appears at the loop's first ready event.
  auto* wait = new LoadWait{app, std::move(id)};
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        auto* wait = static_cast<LoadWait*>(data);
        waitLoaded(wait->app, std::move(wait->id));
        delete wait;
        return G_SOURCE_REMOVE;
      },
      wait, nullptr);
}

// One key pressed and released as the keyboard would: through the toplevel, which hands it to the
// focused widget (the web view, or the find bar's entry).
void sendKey(GtkWidget* view, guint keyval, guint state) {
  GdkWindow* target = gtk_widget_get_window(view);
  GdkDisplay* display = gdk_display_get_default();
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(target));
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.time = GDK_CURRENT_TIME;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                          &count) &&
        count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
      event->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// The window's own icon, pixel for pixel the application's default window icon.
bool iconIsDefault(app::Application& app, GtkWindow* window) {
  GdkPixbuf* icon = gtk_window_get_icon(window);
  const auto expected = app.defaultWindowIcon();
  if (icon == nullptr || !expected || gdk_pixbuf_get_n_channels(icon) != 4 ||
      gdk_pixbuf_get_width(icon) != static_cast<int>(expected->width) ||
      gdk_pixbuf_get_height(icon) != static_cast<int>(expected->height)) {
    return false;
  }
  const int stride = gdk_pixbuf_get_rowstride(icon);
  const guchar* pixels = gdk_pixbuf_read_pixels(icon);
  const std::size_t row = std::size_t{expected->width} * 4;
  for (std::uint32_t y = 0; y < expected->height; ++y) {
    if (std::memcmp(pixels + static_cast<std::size_t>(y) * stride, expected->rgba.data() + y * row,
                    row) != 0) {
      return false;
    }
  }
  return true;
}

// The bridge requests a web view has started, as the engine reports them: tests see which
// calls took the custom protocol without reaching into the page, which cannot see them.
constexpr const char* kRequestLog = "selvaro-test-request-log";

void onResourceLoadStarted(WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request,
                           gpointer data) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri != nullptr && g_str_has_prefix(uri, "ipc:")) static_cast<json*>(data)->push_back(uri);
}

json* requestLog(WebKitWebView* view) {
  if (auto* log = static_cast<json*>(g_object_get_data(G_OBJECT(view), kRequestLog))) return log;
  auto* log = new json(json::array());
  g_object_set_data_full(G_OBJECT(view), kRequestLog, log,
                         [](gpointer data) { delete static_cast<json*>(data); });
  g_signal_connect(view, "resource-load-started", G_CALLBACK(&onResourceLoadStarted), log);
  return log;
}

// A method call on the session bus, answered to the test once the peer has answered it.
struct BusCall {
  json id;
  std::string name, path, interface, method;
};

void onBusCallDone(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BusCall> call(static_cast<BusCall*>(data));
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (answer == nullptr) {
    reply(call->id, false, error->message);
    g_error_free(error);
    return;
  }
  g_variant_unref(answer);
  reply(call->id, true, nullptr);
}

// Taken asynchronously as the program's desktop calls take it, so the call goes out behind
// every one of theirs already on its way.
void onBusForCall(GObject*, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<BusCall*>(data);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    reply(call->id, false, error->message);
    g_error_free(error);
    delete call;
    return;
  }
  g_dbus_connection_call(bus, call->name.c_str(), call->path.c_str(), call->interface.c_str(),
                         call->method.c_str(), nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, &onBusCallDone, call);
  g_object_unref(bus);
}

// Where `widget` is on the screen, as the user would point at it.
json screenRect(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int x = 0, y = 0, originX = 0, originY = 0;
  gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
  if (GdkWindow* native = gtk_widget_get_window(top)) {
    gdk_window_get_origin(native, &originX, &originY);
  }
  return {{"x", originX + x},
          {"y", originY + y},
          {"width", gtk_widget_get_allocated_width(widget)},
          {"height", gtk_widget_get_allocated_height(widget)}};
}

// The bars of the program's own in a window's chrome, as the user sees them: whether each is
// shown, its text and its buttons with their places on the screen; and where the page is.
json chromeBars(GtkWindow* window) {
  const auto* chrome = platform::gtk::WindowChrome::of(GTK_WIDGET(window));
  if (chrome == nullptr) return json();
  // A bar shown or hidden a moment ago has moved the page already, as the next frame would.
  gtk_container_check_resize(GTK_CONTAINER(window));
  gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window)));
  json bars = json::array();
  GtkWidget* box = gtk_widget_get_parent(chrome->view());
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* l = children; l != nullptr; l = l->next) {
    if (!GTK_IS_INFO_BAR(l->data)) continue;
    GtkInfoBar* bar = GTK_INFO_BAR(l->data);
    std::string text;
    GList* content = gtk_container_get_children(GTK_CONTAINER(gtk_info_bar_get_content_area(bar)));
    for (GList* c = content; c != nullptr; c = c->next) {
      if (GTK_IS_LABEL(c->data)) text += gtk_label_get_text(GTK_LABEL(c->data));
    }
    g_list_free(content);
    json buttons = json::array();
    GList* actions = gtk_container_get_children(GTK_CONTAINER(gtk_info_bar_get_action_area(bar)));
    for (GList* a = actions; a != nullptr; a = a->next) {
      if (!GTK_IS_BUTTON(a->data)) continue;
      json button = screenRect(GTK_WIDGET(a->data));
      button["label"] = gtk_button_get_label(GTK_BUTTON(a->data));
      button["shown"] = gtk_widget_get_mapped(GTK_WIDGET(a->data)) != FALSE;
      buttons.push_back(button);
    }
    g_list_free(actions);
    bars.push_back({{"shown", gtk_widget_get_mapped(GTK_WIDGET(bar)) != FALSE},
                    {"text", text},
                    {"buttons", buttons}});
  }
  g_list_free(children);
  return {{"bars", bars}, {"view", screenRect(chrome->view())}};
}

void handle(Channel& channel, const json& request) {
  app::Application& app = *channel.app;
  const json id = request.value("id", json());
  const std::string op = request.value("op", "");
  if (op == "clock") {
    channel.clock->advance(std::chrono::milliseconds(request.value("ms", 0)));
    return reply(id, true, nullptr);
  }
  if (op == "bus-call") {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &onBusForCall,
              new BusCall{id, request.value("name", ""), request.value("path", ""),
                          request.value("interface", ""), request.value("method", "")});
    return;
  }
  if (op == "loaded") return waitLoaded(&app, id);
  // The run's key, which page code never has: tests that prove the wrong-key path need it.
  if (op == "invoke-key") return reply(id, true, app.bridge().invokeKey().text());
  // The bytes the program holds on its heap, small and large allocations alike.
  if (op == "heap") {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer's allocator stands in for the C library's, which then reports nothing.
    return reply(id, true, static_cast<std::uint64_t>(__sanitizer_get_current_allocated_bytes()));
#else
    const struct mallinfo2 info = mallinfo2();
    return reply(id, true, static_cast<std::uint64_t>(info.uordblks + info.hblkhd));
#endif
  }
  if (op == "popups") {
    json popups = json::array();
    for (const auto& [popup, view] : popupWindows()) {
      int width = 0, height = 0;
      gtk_window_get_size(popup, &width, &height);
      const gchar* uri = webkit_web_view_get_uri(view);
      // Where its content and its frame are on the screen, once it is mapped.
      int x = 0, y = 0;
      GdkRectangle frame{};
      bool fullscreen = false;
      if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(popup))) {
        gdk_window_get_origin(native, &x, &y);
        gdk_window_get_frame_extents(native, &frame);
        fullscreen = (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      }
      popups.push_back({{"name", gtk_window_get_role(popup)},
                        {"title", gtk_window_get_title(popup) ? gtk_window_get_title(popup) : ""},
                        {"visible", gtk_widget_get_visible(GTK_WIDGET(popup)) != FALSE},
                        {"mapped", gtk_widget_get_mapped(GTK_WIDGET(popup)) != FALSE},
                        {"width", width},
                        {"height", height},
                        {"x", x},
                        {"y", y},
                        {"frame", {{"x", frame.x}, {"y", frame.y}}},
                        {"fullscreen", fullscreen},
                        {"uri", uri ? uri : ""},
                        {"addressBar", addressBarState(popup, view)}});
    }
    return reply(id, true, popups);
  }
  if (op == "chrome") {
    // Of `main`, or of the popup of that name.
    GtkWindow* native = nullptr;
    if (const auto popup = request.value("popup", ""); !popup.empty()) {
      native = popupNamed(popup).first;
    } else if (const auto main = mainWindow(app); main && !main->destroyed()) {
      native = main->native();
    }
    if (native == nullptr) return reply(id, false, "no such window");
    return reply(id, true, chromeBars(native));
  }
  auto window = mainWindow(app);
  if (op == "window") {
    if (!window || window->destroyed()) return reply(id, true, json());
    int width = 0, height = 0;
    gtk_window_get_size(window->native(), &width, &height);
    return reply(id, true,
                 json{{"title", gtk_window_get_title(window->native())},
                      {"width", width},
                      {"height", height},
                      {"minWidth", window->limits().minWidth},
                      {"minHeight", window->limits().minHeight},
                      {"visible", window->isVisible().value_or(false)},
                      {"minimized", window->isMinimized().value_or(false)},
                      {"active", gtk_window_is_active(window->native()) != FALSE},
                      {"iconIsDefault", iconIsDefault(app, window->native())}});
  }
  if (!window || window->destroyed()) return reply(id, false, "no window 'main'");
  if (op == "address-bar") {
    return reply(id, true, addressBarState(window->native(), window->gtkWebView().native()));
  }
  if (op == "work-area") {
    // The work area of the monitor `main` is on.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window->native()));
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window->native()));
    GdkMonitor* monitor =
        native != nullptr ? gdk_display_get_monitor_at_window(display, native) : nullptr;
    if (monitor == nullptr) return reply(id, false, "the window is on no monitor");
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return reply(
        id, true,
        json{{"x", area.x}, {"y", area.y}, {"width", area.width}, {"height", area.height}});
  }
  if (op == "view-origin") {
    // Where the web view of `main`, or of the popup of that name, starts on the screen: page
    // pixels from there are where the real pointer clicks.
    WebKitWebView* view = window->gtkWebView().native();
    if (const auto popup = request.value("popup", ""); !popup.empty()) {
      view = popupNamed(popup).second;
      if (view == nullptr) return reply(id, false, "no popup " + popup);
    }
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view));
    if (target == nullptr) return reply(id, false, "the web view is not realized");
    int x = 0, y = 0;
    gdk_window_get_origin(target, &x, &y);
    GtkAllocation box{};
    gtk_widget_get_allocation(GTK_WIDGET(view), &box);
    if (gtk_widget_get_has_window(GTK_WIDGET(view)) == FALSE) {
      x += box.x;
      y += box.y;
    }
    return reply(id, true, json{{"x", x}, {"y", y}});
  }
  if (op == "close") {
    auto closed = window->close();
    return closed ? reply(id, true, true) : reply(id, false, closed.error().message);
  }
  if (op == "wm-close") {
    // What GDK makes of the window manager's WM_DELETE_WINDOW message (the close button, the
    // system's close command): a delete event on the toplevel, from the display's queue.
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window->native()));
    if (native == nullptr) return reply(id, false, "the window is not realized");
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(native));
    event->any.send_event = TRUE;
    gdk_event_put(event);
    gdk_event_free(event);
    return reply(id, true, true);
  }
  if (op == "resize") {
    gtk_window_resize(window->native(), request.value("width", 0), request.value("height", 0));
    return reply(id, true, true);
  }
  if (op == "move") {
    gtk_window_move(window->native(), request.value("x", 0), request.value("y", 0));
    return reply(id, true, true);
  }
  if (op == "x-window") {
    // The toplevel's X window, for test clients that talk to it over the X server.
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window->native()));
    if (native == nullptr || !GDK_IS_X11_WINDOW(native)) {
      return reply(id, false, "the window has no X window");
    }
    return reply(id, true, static_cast<std::uint64_t>(gdk_x11_window_get_xid(native)));
  }
  if (op == "record-bridge-requests") {
    requestLog(window->gtkWebView().native())->clear();
    return reply(id, true, true);
  }
  if (op == "bridge-requests") {
    return reply(id, true, *requestLog(window->gtkWebView().native()));
  }
  if (op == "console-to-stderr") {
    // The page's console lines go to the web process's standard error, which is ours: written
    // as the script runs, so they survive a page that goes right after. In `main`, or in the
    // popup of that name.
    WebKitWebView* view = window->gtkWebView().native();
    if (const auto popup = request.value("popup", ""); !popup.empty()) {
      view = popupNamed(popup).second;
      if (view == nullptr) return reply(id, false, "no popup " + popup);
    }
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view),
                                                                TRUE);
    return reply(id, true, true);
  }
  if (op == "present") {
    gtk_window_present(window->native());
    return reply(id, true, true);
  }
  if (op == "focus-elsewhere") {
    // Another toplevel of ours takes the keyboard focus, as when the user switches windows.
    static GtkWidget* other = nullptr;
    if (other == nullptr) {
      other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_title(GTK_WINDOW(other), "elsewhere");
      gtk_window_set_default_size(GTK_WINDOW(other), 200, 100);
    }
    gtk_widget_show_all(other);
    gtk_window_present(GTK_WINDOW(other));
    return reply(id, true, true);
  }
  if (op == "devtools") {
    WebKitWebView* view = window->gtkWebView().native();
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    GList* toplevels = gtk_window_list_toplevels();
    int visible = 0;
    for (GList* l = toplevels; l != nullptr; l = l->next) {
      if (gtk_widget_get_visible(GTK_WIDGET(l->data))) ++visible;
    }
    g_list_free(toplevels);
    return reply(id, true,
                 json{{"developerExtras", webkit_settings_get_enable_developer_extras(
                                              webkit_web_view_get_settings(view)) != FALSE},
                      {"inspectorAttached", webkit_web_inspector_is_attached(inspector) != FALSE},
                      {"toplevels", visible}});
  }
  if (op == "zoom") {
    return reply(id, true, webkit_web_view_get_zoom_level(window->gtkWebView().native()));
  }
  if (op == "ctrl-key" || op == "ctrl-wheel") {
    // Input as the user would give it: delivered to the web view's widget with Ctrl held.
    GtkWidget* view = GTK_WIDGET(window->gtkWebView().native());
    GdkWindow* target = gtk_widget_get_window(view);
    if (target == nullptr) return reply(id, false, "the web view is not realized");
    if (op == "ctrl-key") {
      sendKey(view, gdk_keyval_from_name(request.value("key", "plus").c_str()), GDK_CONTROL_MASK);
    } else {
      GdkEvent* event = gdk_event_new(GDK_SCROLL);
      event->scroll.window = GDK_WINDOW(g_object_ref(target));
      event->scroll.direction = request.value("up", true) ? GDK_SCROLL_UP : GDK_SCROLL_DOWN;
      event->scroll.state = GDK_CONTROL_MASK;
      event->scroll.x = 100;
      event->scroll.y = 100;
      event->scroll.time = GDK_CURRENT_TIME;
      gdk_event_set_device(
          event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
    return reply(id, true, true);
  }
  if (op == "key" || op == "type") {
    // A named key with modifiers ("key": "F5", "control", "shift", "alt"), or text typed
    // character by character, to whatever has the keyboard focus.
    GtkWidget* view = GTK_WIDGET(window->gtkWebView().native());
    if (gtk_widget_get_window(view) == nullptr) {
      return reply(id, false, "the web view is not realized");
    }
    if (op == "type") {
      const std::string text = request.value("text", "");
      for (const char* c = text.c_str(); *c != '\0'; c = g_utf8_next_char(c)) {
        sendKey(view, gdk_unicode_to_keyval(g_utf8_get_char(c)), 0);
      }
      return reply(id, true, true);
    }
    const guint keyval = gdk_keyval_from_name(request.value("key", "").c_str());
    if (keyval == GDK_KEY_VoidSymbol || keyval == 0) return reply(id, false, "no such key");
    guint state = 0;
    if (request.value("control", false)) state |= GDK_CONTROL_MASK;
    if (request.value("shift", false)) state |= GDK_SHIFT_MASK;
    if (request.value("alt", false)) state |= GDK_MOD1_MASK;
    sendKey(view, keyval, state);
    return reply(id, true, true);
  }
  if (op == "network") {
    return setTestNetworkAvailable(request.value("available", true))
               ? reply(id, true, true)
               : reply(id, false, "the test network monitor is not in use");
  }
  if (op == "find-bar") {
    auto* keys = window->browserKeys();
    if (keys == nullptr) return reply(id, false, "the window has no browser keys");
    auto& bar = keys->findBar();
    return reply(id, true,
                 json{{"open", bar.isOpen()}, {"text", bar.text()}, {"status", bar.status()}});
  }
  if (op == "spelling") {
    // The web context's spell-checking settings, as the engine reports them.
    WebKitWebContext* context = webkit_web_view_get_context(window->gtkWebView().native());
    json languages = json::array();
    if (const gchar* const* names = webkit_web_context_get_spell_checking_languages(context)) {
      for (const gchar* const* name = names; *name != nullptr; ++name) languages.push_back(*name);
    }
    return reply(id, true,
                 json{{"enabled", webkit_web_context_get_spell_checking_enabled(context) != FALSE},
                      {"languages", languages}});
  }
  if (op == "dialogs") {
    // The visible toplevels other than the window itself, by their GTK type.
    json dialogs = json::array();
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l != nullptr; l = l->next) {
      GtkWidget* toplevel = GTK_WIDGET(l->data);
      if (toplevel == GTK_WIDGET(window->native()) || !gtk_widget_get_visible(toplevel) ||
          !GTK_IS_WINDOW(toplevel) ||
          gtk_window_get_window_type(GTK_WINDOW(toplevel)) != GTK_WINDOW_TOPLEVEL) {
        continue;
      }
      dialogs.push_back(G_OBJECT_TYPE_NAME(toplevel));
    }
    g_list_free(toplevels);
    return reply(id, true, dialogs);
  }
  if (op == "eval") {
    const std::string js = request.value("js", "");
    // In `main`, or in the popup of that name.
    WebKitWebView* view = window->gtkWebView().native();
    if (const auto popup = request.value("popup", ""); !popup.empty()) {
      view = popupNamed(popup).second;
      if (view == nullptr) return reply(id, false, "no popup " + popup);
    }
    webkit_web_view_call_async_javascript_function(view, js.c_str(), -1, nullptr, nullptr, nullptr,
                                                   nullptr, &onEvalDone, new EvalRequest{id});
    return;
  }
  if (op == "window-state") {
    // The native state as GDK knows it, read without the shell's own window operations.
    GtkWidget* widget = GTK_WIDGET(window->native());
    GdkWindow* native = gtk_widget_get_window(widget);
    const GdkWindowState state =
        native != nullptr ? gdk_window_get_state(native) : GdkWindowState{};
    int x = 0, y = 0, width = 0, height = 0;
    GdkRectangle frame{};
    if (native != nullptr) {
      gdk_window_get_origin(native, &x, &y);
      gdk_window_get_frame_extents(native, &frame);
    }
    gtk_window_get_size(window->native(), &width, &height);
    return reply(id, true,
                 json{{"title", gtk_window_get_title(window->native())},
                      {"maximized", (state & GDK_WINDOW_STATE_MAXIMIZED) != 0},
                      {"minimized", (state & GDK_WINDOW_STATE_ICONIFIED) != 0},
                      {"fullscreen", (state & GDK_WINDOW_STATE_FULLSCREEN) != 0},
                      {"x", x},
                      {"y", y},
                      {"width", width},
                      {"height", height},
                      {"frame", {{"x", frame.x}, {"y", frame.y}}},
                      {"scale", gtk_widget_get_scale_factor(widget)}});
  }
  if (op == "pointer") {
    // A pointer gesture on the web view at (x, y) in page pixels: `clicks` presses of `button`
    // (the primary one unless said), each released after moving by (dx, dy) with the button
    // held; with `ctrl`, the Control key is held throughout.
    GtkWidget* view = GTK_WIDGET(window->gtkWebView().native());
    GdkWindow* target = gtk_widget_get_window(view);
    if (target == nullptr) return reply(id, false, "the web view is not realized");
    const double x = request.value("x", 0.0), y = request.value("y", 0.0);
    const double dx = request.value("dx", 0.0), dy = request.value("dy", 0.0);
    const int clicks = request.value("clicks", 1);
    const guint button = request.value("button", 1u);
    const guint held = request.value("ctrl", false) ? guint{GDK_CONTROL_MASK} : 0u;
    const guint buttonMask = button == 2   ? guint{GDK_BUTTON2_MASK}
                             : button == 3 ? guint{GDK_BUTTON3_MASK}
                                           : guint{GDK_BUTTON1_MASK};
    // Each gesture starts long after the last, so no press joins an earlier click.
    static guint32 clock = 0;
    clock += 60000;
    int rootX = 0, rootY = 0;
    gdk_window_get_origin(target, &rootX, &rootY);
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    const auto send = [&](GdkEventType type, double at, double down, guint state) {
      GdkEvent* event = gdk_event_new(type);
      if (type == GDK_MOTION_NOTIFY) {
        event->motion.window = GDK_WINDOW(g_object_ref(target));
        event->motion.time = clock;
        event->motion.x = at;
        event->motion.y = down;
        event->motion.x_root = rootX + at;
        event->motion.y_root = rootY + down;
        event->motion.state = state;
      } else {
        event->button.window = GDK_WINDOW(g_object_ref(target));
        event->button.time = clock;
        event->button.x = at;
        event->button.y = down;
        event->button.x_root = rootX + at;
        event->button.y_root = rootY + down;
        event->button.button = button;
        event->button.state = state;
      }
      gdk_event_set_device(event, pointer);
      // Queued as the display queues them: the web view looks ahead for a double press.
      gdk_event_put(event);
      gdk_event_free(event);
    };
    for (int i = 0; i < clicks; ++i) {
      clock += 100;
      send(GDK_BUTTON_PRESS, x, y, held);
      // As X reports a double click: the second press, then its double-press event.
      if (i == 1) send(GDK_2BUTTON_PRESS, x, y, held);
      if (dx != 0 || dy != 0) {
        clock += 20;
        send(GDK_MOTION_NOTIFY, x + dx, y + dy, held | buttonMask);
      }
      clock += 20;
      send(GDK_BUTTON_RELEASE, x + dx, y + dy, held | buttonMask);
    }
    return reply(id, true, true);
  }
  if (op == "menus") {
    // The menus a page shows, as the user sees them: the entries of the open pop-up menu and of
    // the window's menu bar (null when there is none), each with its label, its rectangle on
    // the screen and whether it is the selected one; and the window's content widget.
    std::function<std::string(GtkWidget*)> labelOf = [&](GtkWidget* widget) -> std::string {
      if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
      if (!GTK_IS_CONTAINER(widget)) return {};
      GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
      std::string found;
      for (GList* l = children; l != nullptr && found.empty(); l = l->next) {
        found = labelOf(GTK_WIDGET(l->data));
      }
      g_list_free(children);
      return found;
    };
    const auto entriesOf = [&](GtkWidget* shell) {
      json entries = json::array();
      GtkWidget* selected = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(shell));
      GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
      for (GList* l = children; l != nullptr; l = l->next) {
        GtkWidget* item = GTK_WIDGET(l->data);
        if (!gtk_widget_get_mapped(item)) continue;
        GtkAllocation box;
        gtk_widget_get_allocation(item, &box);
        int originX = 0, originY = 0;
        gdk_window_get_origin(gtk_widget_get_window(item), &originX, &originY);
        entries.push_back({{"label", labelOf(item)},
                           {"x", originX + box.x},
                           {"y", originY + box.y},
                           {"width", box.width},
                           {"height", box.height},
                           {"selected", item == selected}});
      }
      g_list_free(children);
      return entries;
    };
    json popup;
    int popups = 0;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l != nullptr; l = l->next) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
      if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_mapped(child)) {
        popup = entriesOf(child);
        ++popups;
      }
    }
    g_list_free(toplevels);
    json bar;
    const auto* chrome = platform::gtk::WindowChrome::of(GTK_WIDGET(window->native()));
    GtkWidget* menuBar = chrome != nullptr ? chrome->menuBar() : nullptr;
    if (menuBar != nullptr && gtk_widget_get_mapped(menuBar)) bar = entriesOf(menuBar);
    // Whether the page has the whole window: the web view as tall as the window's content.
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(window->native()));
    GtkWidget* view = chrome != nullptr ? chrome->view() : nullptr;
    const bool whole =
        content != nullptr && view != nullptr &&
        gtk_widget_get_allocated_height(view) == gtk_widget_get_allocated_height(content);
    return reply(
        id, true,
        json{{"popup", popup}, {"popups", popups}, {"bar", bar}, {"pageHasWholeWindow", whole}});
  }
  reply(id, false, "unknown operation '" + op + "'");
}

gboolean onInput(GIOChannel* source, GIOCondition condition, gpointer data) {
  auto* channel = static_cast<Channel*>(data);
  if ((condition & G_IO_IN) != 0) {
    char chunk[65536];
    const ssize_t n = ::read(g_io_channel_unix_get_fd(source), chunk, sizeof chunk);
    if (n > 0) {
      channel->buffer.append(chunk, static_cast<std::size_t>(n));
      std::size_t nl;
      while ((nl = channel->buffer.find('\n')) != std::string::npos) {
        const auto line = channel->buffer.substr(0, nl);
        channel->buffer.erase(0, nl + 1);
        const auto request = json::parse(line, nullptr, false);
        if (!request.is_discarded()) handle(*channel, request);
      }
      return G_SOURCE_CONTINUE;
    }
  }
  return G_SOURCE_REMOVE;  // the test closed our input
}

}  // namespace

void installControlChannel(app::Application& app, std::shared_ptr<TestClock> clock) {
  GIOChannel* io = g_io_channel_unix_new(0);
  g_io_add_watch_full(io, G_PRIORITY_DEFAULT, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
                      &onInput, new Channel{&app, std::move(clock), {}},
                      [](gpointer data) { delete static_cast<Channel*>(data); });
  g_io_channel_unref(io);
}

}  // namespace selvaro::testing
