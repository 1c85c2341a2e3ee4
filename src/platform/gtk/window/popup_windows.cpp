#include "platform/gtk/window/popup_windows.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/pages/page_recovery.hpp"
#include "platform/gtk/window/address_bar.hpp"
#include "platform/gtk/window/bridge_transport.hpp"
#include "platform/gtk/window/browser_keys.hpp"
#include "platform/gtk/window/download_prompt.hpp"
#include "platform/gtk/window/gtk_window.hpp"
#include "platform/gtk/window/popup_rules.hpp"
#include "platform/gtk/window/window_chrome.hpp"

namespace selvaro::platform::gtk {
namespace {

constexpr const char* kActivationKey = "selvaro-user-activation";

// One window for each click or key press: the engine lets a page open windows while it handles
// the user's input, however many it asks for then, and lets a frame the user never touched open
// one when the page hands the gesture on. So each click or key press in a view allows the next
// new window of that view and no further one; Ctrl and middle clicks on links count too. It is
// noted before the view hands the input to the page. Owned by the view (object data), main
// thread only.
class UserActivation {
 public:
  explicit UserActivation(WebKitWebView* view) {
    g_signal_connect(view, "button-press-event", G_CALLBACK(&UserActivation::onInput), this);
    g_signal_connect(view, "key-press-event", G_CALLBACK(&UserActivation::onInput), this);
    g_signal_connect(view, "touch-event", G_CALLBACK(&UserActivation::onTouch), this);
  }

  static void follow(WebKitWebView* view) {
    g_object_set_data_full(G_OBJECT(view), kActivationKey, new UserActivation(view),
                           [](gpointer data) { delete static_cast<UserActivation*>(data); });
  }
  // Whether `view` may open a window now; if so, that uses its input up.
  static bool take(WebKitWebView* view) {
    auto* activation =
        static_cast<UserActivation*>(g_object_get_data(G_OBJECT(view), kActivationKey));
    return activation != nullptr && std::exchange(activation->active_, false);
  }

 private:
  static gboolean onInput(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<UserActivation*>(self)->active_ = true;
    return FALSE;
  }
  static gboolean onTouch(GtkWidget*, GdkEvent* event, gpointer self) {
    if (event->type == GDK_TOUCH_BEGIN) static_cast<UserActivation*>(self)->active_ = true;
    return FALSE;
  }

  bool active_ = false;
};

struct Popup {
  GtkWindow* window = nullptr;  // GTK's list of toplevels holds it until it is destroyed
  std::shared_ptr<GtkShellWebView> webview;  // its bridge session holds it weakly
  std::function<void()> onGone;              // ends that session
  std::unique_ptr<BrowserKeys> keys;
  std::unique_ptr<PageRecovery> recovery;
  std::unique_ptr<AddressBar> address;
  GtkWindow* opener = nullptr;  // the window of the view that opened it, when it had one

  // Lets go of the web view while its window still exists, and ends its session.
  void release() {
    address.reset();
    recovery.reset();
    keys.reset();
    if (webview) webview->detach();
    if (auto gone = std::move(onGone)) gone();
  }
};

using WeakState = std::weak_ptr<PopupWindows::State>;

void deleteWeak(gpointer data, GClosure*) {
  delete static_cast<WeakState*>(data);
}

GtkWindow* windowOf(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void onClose(WebKitWebView* view, gpointer) {
  if (GtkWindow* window = windowOf(view)) gtk_widget_destroy(GTK_WIDGET(window));
}

// A page goes full screen inside its popup's web view at most: the window, with the program's
// bar, stays as it is.
gboolean onEnterFullscreen(WebKitWebView*, gpointer) {
  return TRUE;
}

void onTitle(WebKitWebView* view, GParamSpec*, gpointer) {
  const gchar* title = webkit_web_view_get_title(view);
  if (GtkWindow* window = windowOf(view)) gtk_window_set_title(window, title ? title : "");
}

// A Ctrl or middle click on a link: the Windows web view opens the address in a new window.
bool asksForNewWindow(WebKitNavigationAction* action) {
  return webkit_navigation_action_get_navigation_type(action) ==
             WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
         (webkit_navigation_action_get_mouse_button(action) == 2 ||
          (webkit_navigation_action_get_modifiers(action) & GDK_CONTROL_MASK) != 0);
}

// The work area of the monitor `window` is on (the primary one, else the first, before it is
// shown).
ScreenRect workAreaOf(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor =
      native != nullptr ? gdk_display_get_monitor_at_window(display, native) : nullptr;
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, G_MAXINT / 2, G_MAXINT / 2};
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

// How much of the window's content the program's bars take above the page.
int barsHeight(GtkWindow* window, WebKitWebView* view) {
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
  if (content == nullptr) return 0;
  int all = 0;
  int page = 0;
  gtk_widget_get_preferred_height(content, nullptr, &all);
  gtk_widget_get_preferred_height(GTK_WIDGET(view), nullptr, &page);
  return std::max(all - page, 0);
}

GtkWidget* onCreate(WebKitWebView* parent, WebKitNavigationAction*, gpointer data);
void onReadyToShow(WebKitWebView* view, gpointer data);
gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data);
void onPopupDestroyed(GtkWidget* window, gpointer data);

}  // namespace

struct PopupWindows::State {
  explicit State(shell::MainThread& loop) : main(loop) {}

  GtkWindow* openerWindow = nullptr;  // outlives this state: its owner ends it first
  shell::PopupSource source;
  std::string platformOrigin;
  shell::MainThread& main;
  std::vector<std::unique_ptr<Popup>> popups;
  std::weak_ptr<State> self;

  // New-window requests of `view` open popups here.
  void follow(WebKitWebView* view) {
    g_signal_connect_data(view, "create", G_CALLBACK(&onCreate), new WeakState(self), &deleteWeak,
                          GConnectFlags{});
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(&onDecidePolicy), new WeakState(self),
                          &deleteWeak, GConnectFlags{});
    UserActivation::follow(view);
  }

  // A new popup for `parent`, not shown yet; null when the program opens none.
  WebKitWebView* open(WebKitWebView* parent) {
    if (!UserActivation::take(parent)) return nullptr;
    auto bridge = source ? source() : std::nullopt;
    if (!bridge) return nullptr;
    // Settings of its own: the program's user agent, nothing else of the opener's.
    WebKitSettings* from = webkit_web_view_get_settings(parent);
    const auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_user_agent(settings.get(), webkit_settings_get_user_agent(from));
    webkit_settings_set_enable_javascript(settings.get(),
                                          webkit_settings_get_enable_javascript(from));
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    // As for the program's own web views: every document going back is a new one.
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);
    const auto content =
        GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", parent,
                                              "settings", settings.get(), "user-content-manager",
                                              content.get(), nullptr));
    attachBridgeTransport(view, content.get(), bridge->hooks, main);
    followDownloads(view);

    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    const std::string& name = bridge->label.value;
    gtk_widget_set_name(GTK_WIDGET(window), name.c_str());
    gtk_window_set_role(window, name.c_str());
    if (GdkPixbuf* icon = gtk_window_get_icon(openerWindow)) gtk_window_set_icon(window, icon);
    // The engine reports this size as the popup's when the page asks for none.
    int width = 0;
    int height = 0;
    gtk_window_get_size(openerWindow, &width, &height);
    gtk_window_set_default_size(window, width, height);
    WindowChrome& chrome = WindowChrome::wrap(window, GTK_WIDGET(view));  // takes the floating view
    auto address = std::make_unique<AddressBar>(view, chrome, AddressBar::Shown::EveryPage, "");

    g_signal_connect_data(view, "ready-to-show", G_CALLBACK(&onReadyToShow), new WeakState(self),
                          &deleteWeak, GConnectFlags{});
    g_signal_connect(view, "close", G_CALLBACK(&onClose), nullptr);
    g_signal_connect(view, "enter-fullscreen", G_CALLBACK(&onEnterFullscreen), nullptr);
    g_signal_connect(view, "notify::title", G_CALLBACK(&onTitle), nullptr);
    g_signal_connect_data(window, "destroy", G_CALLBACK(&onPopupDestroyed), new WeakState(self),
                          &deleteWeak, GConnectFlags{});

    auto popup = std::make_unique<Popup>();
    popup->window = window;
    popup->opener = windowOf(parent);
    popup->address = std::move(address);
    // Released on the main thread, whichever thread lets go of it last.
    popup->webview = std::shared_ptr<GtkShellWebView>(
        new GtkShellWebView(bridge->label, main, view,
                            std::move(bridge->hooks.onDocumentCommitted)),
        [&loop = main](GtkShellWebView* doomed) { loop.run([doomed] { delete doomed; }); });
    popup->onGone = std::move(bridge->hooks.onDestroyed);
    if (bridge->attach) bridge->attach(popup->webview);
    popup->keys = std::make_unique<BrowserKeys>(window, view);
    popup->recovery = std::make_unique<PageRecovery>(view, platformOrigin);
    follow(view);  // after its recovery, which refuses the program's own pages first
    popups.push_back(std::move(popup));
    return view;
  }

  // At ready-to-show, once: the size the page asked for (else its opener's), with the program's
  // bar on top, and the position it asked for, both kept on the work area of the opener's
  // monitor. Never full screen: a page cannot hide the bar or pass for the desktop.
  void show(WebKitWebView* view) {
    GtkWindow* window = windowOf(view);
    if (window == nullptr || gtk_widget_get_visible(GTK_WIDGET(window))) return;
    WebKitWindowProperties* properties = webkit_web_view_get_window_properties(view);
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(properties, &geometry);
    int width = geometry.width;
    int height = geometry.height;
    if (width <= 0 || height <= 0) gtk_window_get_default_size(window, &width, &height);
    GtkWindow* opener = openerWindow;
    for (const auto& popup : popups) {
      if (popup->window == window && popup->opener != nullptr) opener = popup->opener;
    }
    std::optional<std::pair<int, int>> position;
    if (geometry.x != 0 || geometry.y != 0) position = std::pair{geometry.x, geometry.y};
    const PopupPlacement placed =
        placePopup(width, height, position, workAreaOf(opener), barsHeight(window, view));
    gtk_window_set_default_size(window, placed.width, placed.height);
    if (placed.position) gtk_window_move(window, placed.position->first, placed.position->second);
    gtk_window_set_resizable(window, webkit_window_properties_get_resizable(properties));
    gtk_widget_show_all(GTK_WIDGET(window));
    gtk_window_present(window);
  }

  // A Ctrl or middle click: the address in a popup of its own, without an opener.
  void openAddress(WebKitWebView* parent, const char* uri) {
    WebKitWebView* view = open(parent);
    if (view == nullptr) return;
    webkit_web_view_load_uri(view, uri);
    show(view);
  }

  void forget(GtkWidget* window) {
    std::erase_if(popups, [window](const auto& popup) {
      if (GTK_WIDGET(popup->window) != window) return false;
      popup->release();
      return true;
    });
  }
};

namespace {

GtkWidget* onCreate(WebKitWebView* parent, WebKitNavigationAction*, gpointer data) {
  const auto state = static_cast<WeakState*>(data)->lock();
  WebKitWebView* view = state ? state->open(parent) : nullptr;
  return view != nullptr ? GTK_WIDGET(view) : nullptr;
}

void onReadyToShow(WebKitWebView* view, gpointer data) {
  if (const auto state = static_cast<WeakState*>(data)->lock()) state->show(view);
}

gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const auto state = static_cast<WeakState*>(data)->lock();
  if (!state || !asksForNewWindow(action)) return FALSE;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr) return FALSE;
  // The page stays where it is.
  webkit_policy_decision_ignore(decision);
  state->openAddress(view, uri);
  return TRUE;
}

void onPopupDestroyed(GtkWidget* window, gpointer data) {
  // Still alive while "destroy" runs, so its keys and recovery let go of it cleanly.
  if (const auto state = static_cast<WeakState*>(data)->lock()) state->forget(window);
}

}  // namespace

PopupWindows::PopupWindows(WebKitWebView* opener, GtkWindow* openerWindow,
                           shell::PopupSource source, std::string platformOrigin,
                           shell::MainThread& main)
    : state_(std::make_shared<State>(main)) {
  state_->platformOrigin = std::move(platformOrigin);
  state_->openerWindow = openerWindow;
  state_->source = std::move(source);
  state_->self = state_;
  state_->follow(opener);
}

PopupWindows::~PopupWindows() {
  auto popups = std::move(state_->popups);
  state_->popups.clear();
  for (auto& popup : popups) {
    popup->release();
    gtk_widget_destroy(GTK_WIDGET(popup->window));
  }
}

}  // namespace selvaro::platform::gtk
