/*
 * Wraps one GTK top-level window and its web view as the shell's window. Requests come in through
 * the Impl methods, which fail with kWindowGone once window_ is empty; what the user or the
 * desktop does comes in through GTK signals and leaves through report() as shell events. The last
 * size, position, focus and scale are remembered so that the change signals report only real
 * changes. The window can end two ways: markDestroyed() when GTK destroyed it, which reports
 * Destroyed, or the destructor, which destroys it silently. Both disconnect the signals before
 * window_ is emptied, so a handler may use window_ unchecked.
 */
#include "platform/gtk/window/gtk_window.hpp"

#include <optional>
#include <string>
#include <utility>

#include "platform/gtk/display_server.hpp"
#include "platform/gtk/window/window_chrome.hpp"

namespace selvaro::platform::gtk {
namespace {

shell::LogicalRect rectOf(const GdkRectangle& r) {
  return {{static_cast<double>(r.x), static_cast<double>(r.y)},
          {static_cast<double>(r.width), static_cast<double>(r.height)}};
}

// Bounds and work area are in GDK's application pixels, not multiplied by the scale. GDK may know
// no model for a monitor, and the name is then left out rather than made an empty string.
shell::Monitor monitorOf(GdkMonitor* monitor) {
  GdkRectangle bounds, workArea;
  gdk_monitor_get_geometry(monitor, &bounds);
  gdk_monitor_get_workarea(monitor, &workArea);
  const char* model = gdk_monitor_get_model(monitor);
  return {.name = model != nullptr ? std::optional<std::string>(model) : std::nullopt,
          .bounds = rectOf(bounds),
          .workArea = rectOf(workArea),
          .scaleFactor = static_cast<double>(gdk_monitor_get_scale_factor(monitor))};
}

}  // namespace

// focused_ and scale_ start from the window's present state, so a notify signal that repeats it
// reports nothing. size_ and position_ start empty instead, which is how onConfigure recognises
// the first placement.
GtkShellWindow::GtkShellWindow(shell::Label label, shell::MainThread& main, GtkWindow* window,
                               std::unique_ptr<GtkShellWebView> webview, WindowLimits limits,
                               shell::WindowFlags flags, std::function<void()> onWebViewGone,
                               shell::WindowEventHooks events, bool dropFiles,
                               shell::PopupSource popups, const std::string& platformOrigin)
    : shell::Window(std::move(label), main),
      window_(GObjectPtr<GtkWindow>::ref(window)),
      webview_(std::move(webview)),
      limits_(limits),
      flags_(flags),
      onWebViewGone_(std::move(onWebViewGone)),
      events_(std::move(events)),
      focused_(gtk_window_is_active(window) != FALSE),
      scale_(gtk_widget_get_scale_factor(GTK_WIDGET(window))) {
  // Before GTK's own handler, which ends the configure-event emission.
  g_signal_connect(window, "configure-event", G_CALLBACK(&GtkShellWindow::onConfigure), this);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(&GtkShellWindow::onActiveChanged), this);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(&GtkShellWindow::onScaleChanged),
                   this);
  g_signal_connect(window, "delete-event", G_CALLBACK(&GtkShellWindow::onDeleteEvent), this);
  if (dropFiles && webview_->native() != nullptr) {
    // The callback holds a bare `this`; that works because drops_ belongs to this object.
    // markDestroyed() ends it before reporting Destroyed, so no drop is reported after that.
    drops_ = std::make_unique<FileDropTarget>(webview_->native(), main,
                                              [this](const shell::WindowEvent& e) { report(e); });
  }
  if (webview_->native() != nullptr) {
    keys_ = std::make_unique<BrowserKeys>(window, webview_->native());
    // Created before PopupWindows, the same order PopupWindows keeps for its own popups: handlers
    // run in the order they were connected, and the recovery has to see a navigation before the
    // popup code does.
    recovery_ = std::make_unique<PageRecovery>(webview_->native(), platformOrigin);
    popups_ = std::make_unique<PopupWindows>(webview_->native(), window, std::move(popups),
                                             platformOrigin, main);
    // A sign-in provider, a payment page or any other site the platform sends the user to says
    // whose it is; the platform's own pages need no bar.
    if (WindowChrome* chrome = WindowChrome::of(GTK_WIDGET(window))) {
      address_ = std::make_unique<AddressBar>(webview_->native(), *chrome,
                                              AddressBar::Shown::OffPlatform, platformOrigin);
    }
  }
}

GtkShellWindow::~GtkShellWindow() {
  address_.reset();
  // PopupWindows keeps a plain pointer to this GtkWindow and destroys its remaining popups as it
  // ends, so it must go while the window still exists.
  popups_.reset();
  recovery_.reset();
  keys_.reset();
  // Empty when markDestroyed() ran first; the native window is then already gone and there is
  // nothing left to disconnect or destroy.
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  // Moved out first: the destroy signal must find this window already let go of.
  const auto window = std::move(window_);
  gtk_widget_destroy(GTK_WIDGET(window.get()));
}

// Works once: a second call finds window_ empty and returns. The order matters, as the helpers
// hold on to the native view or window and so go before the web view is detached and the window
// released.
void GtkShellWindow::markDestroyed() {
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  drops_.reset();
  address_.reset();
  // The page's own windows go with the window that opened them.
  popups_.reset();
  recovery_.reset();
  keys_.reset();
  // Before the web view's own hook, while its session can still carry the event.
  report(shell::window_event::Destroyed{});
  webview_->detach();
  window_.reset();
  // Runs last and from a local, so no member is touched after the callback, whatever it does to
  // this object.
  if (auto gone = std::move(onWebViewGone_)) gone();
}

void GtkShellWindow::report(const shell::WindowEvent& happening) const {
  if (events_.onEvent) events_.onEvent(happening);
}

// GTK gives the size in application pixels and the scale is a whole number: 800 by 600 at scale 2
// becomes 1600 by 1200. Needs window_ to be set.
shell::window_event::Resized GtkShellWindow::physicalSize() const {
  int width = 0, height = 0;
  gtk_window_get_size(window_.get(), &width, &height);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_.get()));
  return {width * scale, height * scale};
}

gboolean GtkShellWindow::onConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer self) {
  auto* me = static_cast<GtkShellWindow*>(self);
  GdkWindow* native = gtk_widget_get_window(widget);
  if (native == nullptr || event->window != native) return FALSE;
  const auto size = me->physicalSize();
  const int scale = gtk_widget_get_scale_factor(widget);
  GdkRectangle frame{};
  // The frame includes the window manager's decorations, so the position reported is the outer
  // corner, in physical pixels: a frame at x 100 with scale 2 is reported at 200.
  gdk_window_get_frame_extents(native, &frame);
  const std::pair position{frame.x * scale, frame.y * scale};
  // The first placement is where the window starts, not a change.
  const bool first = !me->size_;
  // An empty size_ differs from any pair, so the first event is stored here without a report.
  // `first` had to be read before this, since the position below relies on it too.
  if (me->size_ != std::pair{size.width, size.height}) {
    me->size_ = std::pair{size.width, size.height};
    if (!first) me->report(size);
  }
  // A Wayland window is never told where it is: no move to report.
  if (me->position_ != position && !isWaylandDisplay(gtk_widget_get_display(widget))) {
    me->position_ = position;
    if (!first) me->report(shell::window_event::Moved{position.first, position.second});
  }
  // FALSE lets the emission go on to GTK's own handler, which the window needs to take its new
  // size.
  return FALSE;
}

void GtkShellWindow::onActiveChanged(GObject* window, GParamSpec*, gpointer self) {
  auto* me = static_cast<GtkShellWindow*>(self);
  const bool focused = gtk_window_is_active(GTK_WINDOW(window)) != FALSE;
  if (focused == me->focused_) return;
  me->focused_ = focused;
  if (focused) {
    me->report(shell::window_event::Focused{});
  } else {
    me->report(shell::window_event::Blurred{});
  }
}

// The size goes along because its physical pixels change with the scale: 800 by 600 going from 1
// to 2 is reported as 1600 by 1200. size_ is left alone, so a later configure event can still
// report Resized.
void GtkShellWindow::onScaleChanged(GObject* window, GParamSpec*, gpointer self) {
  auto* me = static_cast<GtkShellWindow*>(self);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  if (scale == me->scale_) return;
  me->scale_ = scale;
  const auto size = me->physicalSize();
  me->report(
      shell::window_event::ScaleChanged{static_cast<double>(scale), size.width, size.height});
}

// CloseRequested is reported whether or not the close goes through. With no takesOverClose hook,
// or when it answers false, GTK carries on and destroys the window.
gboolean GtkShellWindow::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  auto* me = static_cast<GtkShellWindow*>(self);
  me->report(shell::window_event::CloseRequested{});
  // TRUE keeps the window: a page took the close over and decides itself.
  return me->events_.takesOverClose && me->events_.takesOverClose() ? TRUE : FALSE;
}

shell::Result<> GtkShellWindow::showImpl() {
  return withWindow([](GtkWindow* w) { gtk_widget_show_all(GTK_WIDGET(w)); });
}

shell::Result<> GtkShellWindow::hideImpl() {
  return withWindow([](GtkWindow* w) {
    gtk_widget_hide(GTK_WIDGET(w));
    // Seen at once, even when the main loop does not come back soon (the exit's clean-up).
    gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(w)));
  });
}

shell::Result<> GtkShellWindow::minimizeImpl() {
  // Minimizing, maximizing and their opposites are requests to the window manager, which may act
  // later or not at all. Success here means only that the request was made; stateImpl() tells what
  // came of it.
  return withWindow(&gtk_window_iconify);
}

shell::Result<> GtkShellWindow::unminimizeImpl() {
  return withWindow(&gtk_window_deiconify);
}

shell::Result<> GtkShellWindow::maximizeImpl() {
  return withWindow(&gtk_window_maximize);
}

shell::Result<> GtkShellWindow::unmaximizeImpl() {
  return withWindow(&gtk_window_unmaximize);
}

shell::Result<> GtkShellWindow::setFocusImpl(shell::ActivationToken activation) {
  // Capturing by reference is enough, because withWindow() runs the action before it returns.
  return withWindow([&activation](GtkWindow* w) { presentWithActivation(w, activation); });
}

shell::Result<> GtkShellWindow::closeImpl() {
  // Takes the same path as the user's close button, through onDeleteEvent, so a page may keep the
  // window open. destroyImpl() does not ask.
  return withWindow(&gtk_window_close);
}

shell::Result<> GtkShellWindow::destroyImpl() {
  // The destroy signal does the bookkeeping (and may end the run), as for any closed window.
  return withWindow([](GtkWindow* w) { gtk_widget_destroy(GTK_WIDGET(w)); });
}

shell::Result<> GtkShellWindow::setTitleImpl(std::string title) {
  return withWindow([&title](GtkWindow* w) { gtk_window_set_title(w, title.c_str()); });
}

shell::Result<std::string> GtkShellWindow::titleImpl() const {
  if (!window_) return shell::fail(shell::errors::kWindowGone);
  const char* title = gtk_window_get_title(window_.get());
  return std::string(title != nullptr ? title : "");
}

shell::Result<shell::WindowState> GtkShellWindow::stateImpl() const {
  if (!window_) return shell::fail(shell::errors::kWindowGone);
  GtkWidget* widget = GTK_WIDGET(window_.get());
  GdkWindow* native = gtk_widget_get_window(widget);
  // Before the window is realized there is no GdkWindow, and minimized, maximized and fullscreen
  // then all read false.
  const GdkWindowState state = native != nullptr ? gdk_window_get_state(native) : GdkWindowState{};
  return shell::WindowState{
      .visible = gtk_widget_get_visible(widget) != FALSE,
      .minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0,
      .maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0,
      .fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0,
      .focused = gtk_window_is_active(window_.get()) != FALSE,
  };
}

shell::Result<shell::WindowFlags> GtkShellWindow::flagsImpl() const {
  if (!window_) return shell::fail(shell::errors::kWindowGone);
  return flags_;
}

// Everything here is in application pixels with the scale given beside it, unlike the events: a
// window reported as 1600 wide at scale 2 is 800 wide here.
shell::Result<shell::WindowGeometry> GtkShellWindow::geometryImpl() const {
  if (!window_) return shell::fail(shell::errors::kWindowGone);
  GtkWindow* window = window_.get();
  shell::WindowGeometry geometry;
  geometry.scaleFactor = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  GdkRectangle inner{0, 0, width, height};
  GdkRectangle outer{};
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window))) {
    gdk_window_get_origin(native, &inner.x, &inner.y);
    gdk_window_get_frame_extents(native, &outer);
  } else {
    gtk_window_get_position(window, &inner.x, &inner.y);
    // Without a native window there is no frame to measure, so the outer rectangle is taken to be
    // the inner one.
    outer = inner;
  }
  geometry.inner = rectOf(inner);
  geometry.outer = rectOf(outer);
  if (isWaylandDisplay(gtk_widget_get_display(GTK_WIDGET(window)))) {
    geometry.positions = shell::Positions::KeptByDesktop;
  }
  if (webview_->native() != nullptr) {
    GtkWidget* view = GTK_WIDGET(webview_->native());
    GdkRectangle bounds{};
    gtk_widget_get_allocation(view, &bounds);
    // The allocation's size is kept, but its origin is replaced by the view's place within the
    // window, so bars above the page show up as an offset.
    gtk_widget_translate_coordinates(view, GTK_WIDGET(window), 0, 0, &bounds.x, &bounds.y);
    geometry.webview = rectOf(bounds);
  }
  return geometry;
}

shell::Result<shell::MonitorLayout> GtkShellWindow::monitorsImpl() const {
  if (!window_) return shell::fail(shell::errors::kWindowGone);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_.get()));
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  GdkMonitor* current =
      native != nullptr ? gdk_display_get_monitor_at_window(display, native) : nullptr;
  shell::MonitorLayout layout;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor == nullptr) continue;
    // The index is taken before the push, so it counts places in the result and not GDK's numbers:
    // if monitor 0 is skipped as null, monitor 1 gets index 0. With no primary or current monitor
    // known, nothing matches and that field keeps its default.
    if (monitor == primary) layout.primary = layout.monitors.size();
    if (monitor == current) layout.current = layout.monitors.size();
    layout.monitors.push_back(monitorOf(monitor));
  }
  return layout;
}

shell::Result<shell::LogicalPoint> GtkShellWindow::cursorPositionImpl() const {
  if (!window_) return shell::fail(shell::errors::kWindowGone);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_.get()));
  // GTK would answer where the pointer is over one of our surfaces, not on the desktop.
  if (isWaylandDisplay(display)) return shell::fail(shell::kPointerKeptByDesktop);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (pointer == nullptr) return shell::fail("the display has no pointer");
  int x = 0, y = 0;
  // Desktop coordinates in application pixels, the same units as monitorsImpl() and
  // geometryImpl(), so they can be compared without scaling.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return shell::LogicalPoint{static_cast<double>(x), static_cast<double>(y)};
}

}  // namespace selvaro::platform::gtk
