/*
 * Builds the shell's windows out of GTK 3 windows that hold one WebKitGTK view each, and turns GTK
 * signals into the shell's window events. GtkWindows::create assembles profile, view and native
 * window, enters the wrapper in the label map and then starts the load. The native destroy signal
 * leads back to onDestroyed, which removes the entry, runs markDestroyed and asks the loop to end
 * once the map is empty. Signal handlers receive a bare object pointer, so they have to be
 * disconnected before that object dies. Window events carry physical pixels, while geometry
 * queries answer in logical ones.
 */
#include "platform/gtk/gtk_window.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/bridge_transport.hpp"
#include "platform/gtk/display_server.hpp"
#include "platform/gtk/gtk_downloads.hpp"
#include "platform/gtk/own_pages.hpp"
#include "platform/gtk/spelling.hpp"
#include "shell/url.hpp"

namespace selvaro::platform::gtk {
namespace {

// Returns a pixbuf the caller owns, or null when the image has no width or its bytes do not match
// its dimensions.
GdkPixbuf* pixbufFrom(const shell::ImageView& image) {
  // Four bytes per pixel, with nothing between rows: a 2 by 2 image must bring exactly 16 bytes.
  // The product starts as a size_t so that it is not computed in the narrower type of the
  // dimensions.
  if (image.rgba.size() != std::size_t{image.width} * image.height * 4 || image.width == 0) {
    return nullptr;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                     static_cast<int>(image.height));
  if (pixbuf == nullptr) return nullptr;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  // Copied row by row because the pixbuf chooses its own stride, while the source is tightly
  // packed: at a width of 16, source row 2 starts at byte 128.
  for (std::uint32_t row = 0; row < image.height; ++row) {
    std::memcpy(pixels + static_cast<std::size_t>(row) * stride,
                image.rgba.data() + std::size_t{row} * image.width * 4,
                std::size_t{image.width} * 4);
  }
  return pixbuf;
}

// Rounds to the nearest whole pixel, halves away from zero: 800.5 becomes 801, where a plain cast
// would give 800.
int pixels(double logical) {
  return static_cast<int>(std::lround(logical));
}

shell::LogicalRect rectOf(const GdkRectangle& r) {
  return {{static_cast<double>(r.x), static_cast<double>(r.y)},
          {static_cast<double>(r.width), static_cast<double>(r.height)}};
}

// GDK 3 reports geometry and work area in logical pixels, so neither is divided by the scale
// factor. The model may be null, which becomes a missing name rather than an empty one.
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

// Heap data of one "destroy" connection. The connection owns it and frees it through
// deleteDestroyContext.
struct DestroyContext {
  std::function<void()> onDestroyed;
};

// Its address also serves as a key: GtkWindows' destructor finds these connections by function,
// since the data pointer differs for each window.
void onWindowDestroyed(GtkWidget*, gpointer data) {
  auto* ctx = static_cast<DestroyContext*>(data);
  if (ctx->onDestroyed) ctx->onDestroyed();
}

// Called when the closure is released, so the context is freed both after a destroy signal and
// when the handler is disconnected without one.
void deleteDestroyContext(gpointer data, GClosure*) {
  delete static_cast<DestroyContext*>(data);
}

}  // namespace

// ---- web view ----

GtkShellWebView::GtkShellWebView(shell::Label label, shell::MainThread& main, WebKitWebView* view,
                                 std::function<void()> onDocumentCommitted)
    : shell::WebView(std::move(label), main),
      view_(GObjectPtr<WebKitWebView>::ref(view)),
      onDocumentCommitted_(std::move(onDocumentCommitted)) {
  // Both handlers get a bare `this`; detach() removes them by that pointer.
  g_signal_connect(view, "load-changed", G_CALLBACK(&GtkShellWebView::onLoadChanged), this);
  g_signal_connect(view, "notify::zoom-level", G_CALLBACK(&GtkShellWebView::onZoomChanged), this);
}

// When the window has already detached the view, the second detach() finds view_ empty and does
// nothing.
GtkShellWebView::~GtkShellWebView() {
  markDestroyed();
  detach();
}

// Can be called repeatedly. The handlers are disconnected while view_ still holds the view;
// afterwards queued scripts are gone and later evaluations do nothing.
void GtkShellWebView::detach() {
  if (!view_) return;
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  view_.reset();
  pending_.clear();
}

// Tracks whether the document now shown is the platform's, and releases the waiting scripts at its
// first finished load. Example: an own page commits and finishes, so the queue stays; then the
// platform's page commits, sets platformDocumentCommitted_, and its finish runs the queue. From
// then on firstLoadFinished_ stays set and evalImpl no longer queues.
void GtkShellWebView::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* me = static_cast<GtkShellWebView*>(self);
  // load-changed follows the main frame's loads only; same-document navigations and loads that
  // become downloads never commit.
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    me->platformDocumentCommitted_ = !isOwnPage(uri != nullptr ? uri : "");
    if (me->onDocumentCommitted_) me->onDocumentCommitted_();
  }
  // Scripts meant for the platform's page wait while an own page stands in for it (offline).
  if (event != WEBKIT_LOAD_FINISHED || me->firstLoadFinished_ || !me->platformDocumentCommitted_) {
    return;
  }
  // Set before the replay, or evalImpl would put each script straight back into the queue. The
  // queue is moved out first, so the loop does not walk a member that evalImpl can append to.
  me->firstLoadFinished_ = true;
  auto pending = std::move(me->pending_);
  for (auto& script : pending) me->evalImpl(std::move(script));
}

void GtkShellWebView::onZoomChanged(GObject*, GParamSpec*, gpointer self) {
  // Page zoom is never changed by keys or the wheel; the program itself never zooms.
  auto* me = static_cast<GtkShellWebView*>(self);
  // Setting the level raises this notification again; the second pass reads 1.0 and stops, so
  // there is no endless loop.
  WebKitWebView* view = me->view_.get();
  if (view != nullptr && webkit_web_view_get_zoom_level(view) != 1.0) {
    webkit_web_view_set_zoom_level(view, 1.0);
  }
}

// Drops the script once the view is detached, queues it in order before the first finished load,
// and otherwise runs it at once. No callback is passed, so neither a result nor a script error
// comes back to the caller.
void GtkShellWebView::evalImpl(std::string script) {
  if (!view_) return;
  if (!firstLoadFinished_) {
    pending_.push_back(std::move(script));
    return;
  }
  webkit_web_view_evaluate_javascript(view_.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// Not queued, unlike evalImpl: the script is meant for one named document, so holding it for a
// later load would miss its target.
void GtkShellWebView::evalInImpl(const shell::DocumentId& document, std::string script) {
  if (view_) evaluateInDocument(view_.get(), document, script);
}

// ---- file drops ----

namespace {

constexpr const char* kUriList = "text/uri-list";

// Atoms are interned, one per distinct name, so comparing their pointers compares the type names.
bool offers(GdkDragContext* context, const char* type) {
  const GdkAtom wanted = gdk_atom_intern_static_string(type);
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == wanted) return true;
  }
  return false;
}

// The local files of a URI list; other addresses are not files and are left out. So is a file
// whose name is not UTF-8: the page reads paths as text, and any text for it would name another
// file.
std::vector<std::string> filePaths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  // Null when the selection holds no URI list, for instance after a failed transfer; the caller
  // then sees an empty result, the same as for a list without files.
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return paths;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    // Null for an address that is not a file. Percent escapes are decoded, so "a%20b" yields "a
    // b", and the bytes that come out need not be UTF-8.
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      if (g_utf8_validate(path, -1, nullptr)) paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

// The files are read where they are: a copy when the source allows one.
GdkDragAction copyOrSuggested(GdkDragContext* context) {
  return (gdk_drag_context_get_actions(context) & GDK_ACTION_COPY) != 0
             ? GDK_ACTION_COPY
             : gdk_drag_context_get_suggested_action(context);
}

// Whether GTK is handling a drop right now: it sends the drop target a drag-leave just before
// the drop itself, within the same event.
bool droppingNow() {
  // GTK hands out a copy that has to be freed, or null when no event is being handled.
  GdkEvent* current = gtk_get_current_event();
  const bool dropping = current != nullptr && current->type == GDK_DROP_START;
  if (current != nullptr) gdk_event_free(current);
  return dropping;
}

}  // namespace

FileDropTarget::FileDropTarget(WebKitWebView* view, shell::MainThread& main, Report report)
    : view_(GObjectPtr<WebKitWebView>::ref(view)), main_(main), report_(std::move(report)) {
  // Run-last signals: these handlers run before WebKit's own and may keep a drag from it.
  g_signal_connect(view, "drag-motion", G_CALLBACK(&FileDropTarget::onMotion), this);
  // Together the four handlers follow one drag: motion begins it and asks for its data, the data
  // decides whether it is ours (Taken) or the page's (Foreign), and a drop or a leave ends it.
  g_signal_connect(view, "drag-drop", G_CALLBACK(&FileDropTarget::onDrop), this);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(&FileDropTarget::onDataReceived), this);
  g_signal_connect(view, "drag-leave", G_CALLBACK(&FileDropTarget::onLeave), this);
}

FileDropTarget::~FileDropTarget() {
  // A leave posted by onLeave may still be queued with a bare pointer to this object; it checks
  // this mark before touching anything.
  life_.end();
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

// Widget coordinates are logical, event coordinates physical: at scale factor 2, 100 becomes 200.
double FileDropTarget::physical(double logical) const {
  return logical * gtk_widget_get_scale_factor(GTK_WIDGET(view_.get()));
}

// Starts tracking a drag, replacing whatever was tracked before. Only a drag from another program
// that offers a URI list is asked for its data; for others no request is made here.
void FileDropTarget::begin(GtkWidget* widget, GdkDragContext* context, guint time) {
  // Our own widgets' drags (the page's drag and drop, text) carry a source widget.
  const bool fromOutside = gtk_drag_get_source_widget(context) == nullptr;
  drag_.emplace();
  drag_->context = GObjectPtr<GdkDragContext>::ref(context);
  if (!fromOutside || !offers(context, kUriList)) return;
  // The phase and the asked_ entry are in place before the request goes out, since onDataReceived
  // recognises the answer by them. The entry holds its own reference, so the context's address
  // stays valid even if the drag ends before the answer comes.
  drag_->phase = Phase::Asking;
  asked_.push_back(GObjectPtr<GdkDragContext>::ref(context));
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
}

// Returning TRUE claims the drag and keeps the motion from WebKit; FALSE leaves it to the page.
gboolean FileDropTarget::onMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                  guint time, gpointer self) {
  auto* me = static_cast<FileDropTarget*>(self);
  if (!me->tracks(context)) me->begin(widget, context, time);
  Drag& drag = *me->drag_;
  if (drag.phase == Phase::Foreign) return FALSE;
  // Kept while still asking too, because onDataReceived reports the entry at the last known
  // position.
  drag.x = x;
  drag.y = y;
  if (drag.phase == Phase::Asking) {
    // Not accepted until its data shows files, so the source does not drop it meanwhile.
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;
  }
  // Each motion has to be answered with a status, which tells the source whether a drop here would
  // be accepted.
  gdk_drag_status(context, copyOrSuggested(context), time);
  me->report_(shell::window_event::DragMoved{me->physical(x), me->physical(y)});
  return TRUE;
}

// Takes the answers to begin()'s requests and leaves others to WebKit. A drag that leaves and
// returns before its first answer has two entries in asked_: the first answer settles the new
// drag, and the second finds the phase no longer Asking and is merely swallowed.
void FileDropTarget::onDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                    GtkSelectionData* data, guint, guint time, gpointer self) {
  auto* me = static_cast<FileDropTarget*>(self);
  const auto asked = std::ranges::find(me->asked_, context, &GObjectPtr<GdkDragContext>::get);
  if (asked == me->asked_.end()) return;  // WebKit's own request
  // One answer uses up one entry. The emission is stopped even for a drag that has since ended,
  // because WebKit did not ask for this data.
  me->asked_.erase(asked);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  if (!me->tracks(context) || me->drag_->phase != Phase::Asking) return;
  Drag& drag = *me->drag_;
  drag.paths = filePaths(data);
  if (drag.paths.empty()) {
    // No file in it: the page's, from its next motion on.
    drag.phase = Phase::Foreign;
    // The drop came while the answer was pending, and onDrop already claimed it, so the source is
    // still waiting to be told the outcome.
    if (drag.dropped) {
      gtk_drag_finish(context, FALSE, FALSE, time);
      me->drag_.reset();
    }
    return;
  }
  drag.phase = Phase::Taken;
  me->report_(
      shell::window_event::DragEntered{drag.paths, me->physical(drag.x), me->physical(drag.y)});
  // After DragEntered, so a listener hears of the entry before the drop even when the data came
  // late.
  if (drag.dropped) me->drop(context, time);
}

// A foreign drop goes on to WebKit. One whose files are known is reported at once; one still
// waiting for its data is only marked, and onDataReceived completes it.
gboolean FileDropTarget::onDrop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                                gpointer self) {
  auto* me = static_cast<FileDropTarget*>(self);
  if (!me->tracks(context) || me->drag_->phase == Phase::Foreign) return FALSE;
  // The drop brings its own coordinates, which replace those of the last motion.
  me->drag_->x = x;
  me->drag_->y = y;
  if (me->drag_->phase == Phase::Asking) {
    me->drag_->dropped = true;  // finished once its data has come
  } else {
    me->drop(context, time);
  }
  // Handled: WebKit never sees the drop, so the page neither gets it nor navigates to the file.
  return TRUE;
}

// Needs a tracked drag. It is moved out before the report, so whatever the listener sets off finds
// no drag in progress, while the local copy holds the context until gtk_drag_finish has returned.
// The FALSE tells the source not to delete its files, even after a move.
void FileDropTarget::drop(GdkDragContext* context, guint time) {
  Drag drag = std::move(*drag_);
  drag_.reset();
  report_(shell::window_event::Dropped{std::move(drag.paths), physical(drag.x), physical(drag.y)});
  gtk_drag_finish(context, TRUE, FALSE, time);
}

// WebKit hears only the leaves of drags it was allowed to see. A foreign drag stays tracked, so if
// the same context returns it is not asked for its data again.
void FileDropTarget::onLeave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self) {
  auto* me = static_cast<FileDropTarget*>(self);
  if (!me->tracks(context) || me->drag_->phase == Phase::Foreign) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  if (!droppingNow()) return me->leave();
  // The drop follows within this event; if it lands elsewhere, the drag ends here after all.
  // The address identifies the drag safely: while we track it, we hold it.
  me->main_.post([me, life = me->life_, context] {
    // By now onDrop has had its turn. If it reported the drop, the drag is no longer tracked; if
    // it is waiting for data, `dropped` is set; in both cases nothing is left to do. Otherwise the
    // drag really did leave.
    if (life.alive() && me->tracks(context) && !me->drag_->dropped) me->leave();
  });
}

// DragLeft is reported only if DragEntered was, so listeners see matched pairs; a drag still
// waiting for its data ends silently.
void FileDropTarget::leave() {
  const bool told = drag_->phase == Phase::Taken;
  drag_.reset();
  if (told) report_(shell::window_event::DragLeft{});
}

// ---- window ----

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
  // These two handlers compare with the values read at construction, so a notification that
  // changes nothing is not reported.
  g_signal_connect(window, "notify::is-active", G_CALLBACK(&GtkShellWindow::onActiveChanged), this);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(&GtkShellWindow::onScaleChanged),
                   this);
  g_signal_connect(window, "delete-event", G_CALLBACK(&GtkShellWindow::onDeleteEvent), this);
  // Without a drop target, drags go to WebKit's own handling. The callback may hold a bare `this`,
  // as the window owns the target.
  if (dropFiles && webview_->native() != nullptr) {
    drops_ = std::make_unique<FileDropTarget>(webview_->native(), main,
                                              [this](const shell::WindowEvent& e) { report(e); });
  }
  if (webview_->native() != nullptr) {
    keys_ = std::make_unique<BrowserKeys>(window, webview_->native());
    recovery_ = std::make_unique<PageRecovery>(webview_->native(), platformOrigin);
    popups_ = std::make_unique<PopupWindows>(webview_->native(), window, std::move(popups),
                                             platformOrigin, main);
  }
}

// Covers a wrapper released while its native window still exists; after markDestroyed, window_ is
// empty and nothing remains to be done. No Destroyed event is reported on this path.
GtkShellWindow::~GtkShellWindow() {
  popups_.reset();
  recovery_.reset();
  keys_.reset();
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  // Moved out first: the destroy signal must find this window already let go of.
  const auto window = std::move(window_);
  gtk_widget_destroy(GTK_WIDGET(window.get()));
}

// The counterpart of the native destroy signal, called through GtkWindows::onDestroyed. The empty
// window_ makes a second call do nothing.
void GtkShellWindow::markDestroyed() {
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  drops_.reset();
  // The page's own windows go with the window that opened them.
  popups_.reset();
  recovery_.reset();
  keys_.reset();
  // Before the web view's own hook, while its session can still carry the event.
  report(shell::window_event::Destroyed{});
  webview_->detach();
  window_.reset();
  // Runs last, with window_ already empty, so a hook that asks this window for its title or state
  // gets an error instead of a dying widget.
  if (auto gone = std::move(onWebViewGone_)) gone();
}

void GtkShellWindow::report(const shell::WindowEvent& happening) const {
  if (events_.onEvent) events_.onEvent(happening);
}

// Scales GTK's logical size: 800 by 600 at factor 2 gives 1600 by 1200. Needs window_ to be set,
// which holds in the signal handlers because they are disconnected before it is cleared.
shell::window_event::Resized GtkShellWindow::physicalSize() const {
  int width = 0, height = 0;
  gtk_window_get_size(window_.get(), &width, &height);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_.get()));
  return {width * scale, height * scale};
}

// Turns configure events, which often repeat the same values, into Resized and Moved events by
// comparing with the last recorded size and position. FALSE lets GTK's own handler run afterwards.
gboolean GtkShellWindow::onConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer self) {
  auto* me = static_cast<GtkShellWindow*>(self);
  GdkWindow* native = gtk_widget_get_window(widget);
  // Events for another GdkWindow, or before this one is realised, say nothing about the toplevel's
  // placement.
  if (native == nullptr || event->window != native) return FALSE;
  const auto size = me->physicalSize();
  const int scale = gtk_widget_get_scale_factor(widget);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(native, &frame);
  // The outer corner, decorations included, in physical pixels: a frame at 100, 50 with scale 2 is
  // recorded as 200, 100.
  const std::pair position{frame.x * scale, frame.y * scale};
  // The first placement is where the window starts, not a change.
  const bool first = !me->size_;
  // An empty size_ marks the first event, which is why `first` is read before size_ is filled.
  // Later, a move without a change of size passes this block and reports only Moved.
  if (me->size_ != std::pair{size.width, size.height}) {
    me->size_ = std::pair{size.width, size.height};
    if (!first) me->report(size);
  }
  // A Wayland window is never told where it is: no move to report.
  if (me->position_ != position && !isWaylandDisplay(gtk_widget_get_display(widget))) {
    me->position_ = position;
    if (!first) me->report(shell::window_event::Moved{position.first, position.second});
  }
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

// The same logical size covers more or fewer physical pixels after a scale change, so the event
// carries the new size: 800 by 600 going from factor 1 to 2 reports 1600 by 1200. size_ is left
// alone, so a later configure event can report Resized as well.
void GtkShellWindow::onScaleChanged(GObject* window, GParamSpec*, gpointer self) {
  auto* me = static_cast<GtkShellWindow*>(self);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  if (scale == me->scale_) return;
  me->scale_ = scale;
  const auto size = me->physicalSize();
  me->report(
      shell::window_event::ScaleChanged{static_cast<double>(scale), size.width, size.height});
}

// The request is reported first, whoever decides. With no takesOverClose hook, or when it
// declines, FALSE lets GTK destroy the window, which leads to GtkWindows::onDestroyed.
gboolean GtkShellWindow::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  auto* me = static_cast<GtkShellWindow*>(self);
  me->report(shell::window_event::CloseRequested{});
  // TRUE keeps the window: a page took the close over and decides itself.
  return me->events_.takesOverClose && me->events_.takesOverClose() ? TRUE : FALSE;
}

// Shows the children too: create() leaves the web view unshown when the window starts invisible.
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

// This and the next three calls are requests to the window manager, which may act later or not at
// all; stateImpl reads what actually came of them.
shell::Result<> GtkShellWindow::minimizeImpl() {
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
  return withWindow([&activation](GtkWindow* w) { presentWithActivation(w, activation); });
}

// Goes the way of the close button, through delete-event, so onDeleteEvent can still keep the
// window. destroyImpl skips that question.
shell::Result<> GtkShellWindow::closeImpl() {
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
  if (!window_) return shell::fail("the window is gone");
  // GTK owns this text and may replace it with the next title, so a copy is returned; null means
  // no title was set.
  const char* title = gtk_window_get_title(window_.get());
  return std::string(title != nullptr ? title : "");
}

shell::Result<shell::WindowState> GtkShellWindow::stateImpl() const {
  if (!window_) return shell::fail("the window is gone");
  GtkWidget* widget = GTK_WIDGET(window_.get());
  GdkWindow* native = gtk_widget_get_window(widget);
  // A window not yet realised has no GdkWindow and so counts as neither minimised, maximised nor
  // fullscreen. Visible here means shown by the program: a minimised window is still visible.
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
  if (!window_) return shell::fail("the window is gone");
  // The flags given at construction, not read back from GTK.
  return flags_;
}

// Logical units throughout, with the scale factor alongside for callers that need physical pixels;
// the window events are already multiplied.
shell::Result<shell::WindowGeometry> GtkShellWindow::geometryImpl() const {
  if (!window_) return shell::fail("the window is gone");
  GtkWindow* window = window_.get();
  shell::WindowGeometry geometry;
  geometry.scaleFactor = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  GdkRectangle inner{0, 0, width, height};
  GdkRectangle outer{};
  // `inner` is the content's origin and `outer` includes the frame. Before the window is realised
  // there is no frame to measure, so both are the same rectangle at the position GTK intends.
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window))) {
    gdk_window_get_origin(native, &inner.x, &inner.y);
    gdk_window_get_frame_extents(native, &outer);
  } else {
    gtk_window_get_position(window, &inner.x, &inner.y);
    outer = inner;
  }
  geometry.inner = rectOf(inner);
  geometry.outer = rectOf(outer);
  // Marks the coordinates as not meaningful on Wayland, where the compositor does not tell a
  // client its place; the sizes still hold.
  if (isWaylandDisplay(gtk_widget_get_display(GTK_WIDGET(window)))) {
    geometry.positions = shell::Positions::KeptByDesktop;
  }
  if (webview_->native() != nullptr) {
    GtkWidget* view = GTK_WIDGET(webview_->native());
    GdkRectangle bounds{};
    // Only the size is used from the allocation. The translation overwrites x and y with the
    // offset from the window's corner, so a view below a bar 30 high gets y = 30.
    gtk_widget_get_allocation(view, &bounds);
    gtk_widget_translate_coordinates(view, GTK_WIDGET(window), 0, 0, &bounds.x, &bounds.y);
    geometry.webview = rectOf(bounds);
  }
  return geometry;
}

// Lists the monitors and marks the primary one and the one this window is on. Either mark is left
// unset when GDK names no such monitor or the window is not realised.
shell::Result<shell::MonitorLayout> GtkShellWindow::monitorsImpl() const {
  if (!window_) return shell::fail("the window is gone");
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
    // The index is taken just before the push, so it counts entries in the list and not GDK's
    // numbers: if GDK's monitor 0 were skipped as null, monitor 1 would get index 0.
    if (monitor == primary) layout.primary = layout.monitors.size();
    if (monitor == current) layout.current = layout.monitors.size();
    layout.monitors.push_back(monitorOf(monitor));
  }
  return layout;
}

shell::Result<shell::LogicalPoint> GtkShellWindow::cursorPositionImpl() const {
  if (!window_) return shell::fail("the window is gone");
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_.get()));
  // GTK would answer where the pointer is over one of our surfaces, not on the desktop.
  if (isWaylandDisplay(display)) return shell::fail(shell::kPointerKeptByDesktop);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (pointer == nullptr) return shell::fail("the display has no pointer");
  int x = 0, y = 0;
  // Relative to the whole desktop and in logical pixels, so no scaling is applied.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return shell::LogicalPoint{static_cast<double>(x), static_cast<double>(y)};
}

// ---- registry ----

GtkWindows::~GtkWindows() {
  // Windows are torn down here, not by a later destroy signal that would find us gone.
  auto windows = std::move(windows_);
  // A moved-from map is not guaranteed to be empty; cleared, it lets no lookup during the teardown
  // find a window.
  windows_.clear();
  for (auto& [label, window] : windows) {
    // The destroy callbacks hold a bare pointer to this registry and must not fire once it is
    // gone. They are matched by function since each has its own context. The wrappers are released
    // when the local map goes; one that is still shared elsewhere lives on without reporting here.
    if (GtkWindow* native = window->native()) {
      g_signal_handlers_disconnect_matched(native, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                           reinterpret_cast<gpointer>(&onWindowDestroyed), nullptr);
    }
  }
}

// Creates and registers a window, then starts its first load. Errors come back only from the
// checks at the top, before any widget exists, so a failed call leaves no half-built window. The
// result is shared with the registry, which keeps the window alive until its destroy signal.
shell::Result<std::shared_ptr<shell::Window>> GtkWindows::create(
    shell::WindowCreateOptions options) {
  const auto& s = options.settings;
  shell::Label label{s.label};
  if (windows_.contains(label))
    return shell::fail("a window labelled '" + s.label + "' already exists");

  // A persistent profile: cookies, storage and cache survive restarts.
  const auto data = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", options.profile.dataDirectory.c_str(), "base-cache-directory",
      options.profile.cacheDirectory.c_str(), nullptr));
  if (!data) return shell::fail("cannot create the web view's data manager");
  const std::string cookies = options.profile.dataDirectory + "/cookies.sqlite";
  // WebKit keeps cookies in memory unless given a file, whatever the data directory is, so the
  // profile names one.
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // Each window has a context of its own. What follows is set up on it before a view is made from
  // it, so it is in place when the first page loads.
  const auto context = GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), nullptr)));
  // Downloads land in the folder the downloads command opens.
  if (downloadFolder_) saveDownloadsInto(context.get(), downloadFolder_());
  registerOwnPages(context.get());
  if (pageLinkFolder_) loadPageLink(context.get(), *pageLinkFolder_);
  enableSpelling(context.get());

  const auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  if (s.userAgent) webkit_settings_set_user_agent(settings.get(), s.userAgent->c_str());
  // Keeps the web inspector out of the page's context menu.
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_enable_javascript(settings.get(), s.javascriptDisabled ? FALSE : TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);

  // Needed beside the gesture setting: WebKit's default policy lets media start by itself only
  // without sound.
  const auto policies = GObjectPtr<WebKitWebsitePolicies>::adopt(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  const auto content =
      GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());

  // Floating until the window takes it below.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "settings", settings.get(),
      "user-content-manager", content.get(), "website-policies", policies.get(), nullptr));
  // Has to come before the moves further down, which take callbacks out of options.hooks.
  attachBridgeTransport(view, content.get(), options.hooks, loop_);

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, s.title.c_str());
  gtk_window_set_default_size(window, pixels(s.width), pixels(s.height));
  WindowLimits limits;
  GdkGeometry hints{};
  int mask = 0;
  // One hint covers both dimensions, so a missing one gets a neutral value: a minimum width of 400
  // alone becomes 400 by 0.
  if (s.minWidth || s.minHeight) {
    limits.minWidth = hints.min_width = s.minWidth ? pixels(*s.minWidth) : 0;
    limits.minHeight = hints.min_height = s.minHeight ? pixels(*s.minHeight) : 0;
    mask |= GDK_HINT_MIN_SIZE;
  }
  // Here the neutral value is the largest int; a 0 would be a limit of no pixels at all.
  if (s.maxWidth || s.maxHeight) {
    limits.maxWidth = hints.max_width = s.maxWidth ? pixels(*s.maxWidth) : G_MAXINT;
    limits.maxHeight = hints.max_height = s.maxHeight ? pixels(*s.maxHeight) : G_MAXINT;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask != 0)
    gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  if (s.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // A position needs both coordinates; one alone is ignored.
  if (s.x && s.y) gtk_window_move(window, pixels(*s.x), pixels(*s.y));
  gtk_window_set_resizable(window, s.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(window, s.decorations ? TRUE : FALSE);
  gtk_window_set_deletable(window, s.closable ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(window, s.skipTaskbar ? TRUE : FALSE);
  gtk_window_set_keep_above(window, s.alwaysOnTop ? TRUE : FALSE);
  gtk_window_set_keep_below(window, s.alwaysOnBottom ? TRUE : FALSE);
  gtk_window_set_accept_focus(window, s.focusable ? TRUE : FALSE);
  gtk_window_set_focus_on_map(window, s.focus ? TRUE : FALSE);
  // An image that pixbufFrom rejects leaves the window without an icon of its own rather than
  // failing the creation. The window takes its own reference, and the adopted one is released
  // here.
  if (const auto icon = GObjectPtr<GdkPixbuf>::adopt(pixbufFrom(options.icon))) {
    gtk_window_set_icon(window, icon.get());
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Asked for before the window is shown, so it first appears in that state.
  if (s.maximized) gtk_window_maximize(window);
  if (s.fullscreen) gtk_window_fullscreen(window);

  // The window's start address is the platform's: the offline page speaks for its server only.
  const auto start = shell::parseAbsoluteUrl(s.url.text);
  const std::string platformOrigin = start ? start->origin() : std::string();
  auto webview = std::make_unique<GtkShellWebView>(label, loop_, view,
                                                   std::move(options.hooks.onDocumentCommitted));
  // GTK objects are released on the main thread, whichever thread lets go of the window last.
  std::shared_ptr<GtkShellWindow> shellWindow(
      new GtkShellWindow(label, loop_, window, std::move(webview), limits,
                         shell::WindowFlags::of(s), std::move(options.hooks.onDestroyed),
                         std::move(options.events), s.dragDropEnabled, std::move(options.popups),
                         platformOrigin),
      [&main = loop_](GtkShellWindow* doomed) { main.run([doomed] { delete doomed; }); });
  // Entered before the destroy handler is connected and the load begins, so that whatever they set
  // off finds the window under its label.
  windows_.emplace(label, shellWindow);
  // The label is captured by value because the options are gone by the time the signal fires. The
  // bare `this` is why the destructor disconnects this handler.
  g_signal_connect_data(window, "destroy", G_CALLBACK(&onWindowDestroyed),
                        new DestroyContext{[this, label] { onDestroyed(label); }},
                        &deleteDestroyContext, G_CONNECT_DEFAULT);

  // Only now, with the wrapper's handlers connected, so no load event is missed. A window that
  // starts invisible loads its page all the same.
  webkit_web_view_load_uri(view, s.url.text.c_str());
  if (s.visible) {
    gtk_widget_show_all(GTK_WIDGET(window));
    if (s.focus) gtk_window_present(window);
  }
  return std::shared_ptr<shell::Window>(shellWindow);
}

// An unknown label is ignored, so a repeated call is harmless.
void GtkWindows::onDestroyed(const shell::Label& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // This share keeps the wrapper alive through markDestroyed once the map has let go. The entry
  // goes first, so hooks run from there no longer find the window in the registry, and one of them
  // may open a new window, which then keeps the run going.
  auto window = it->second;
  windows_.erase(it);
  window->markDestroyed();
  // The last window gone ends the run unless somebody vetoes.
  if (windows_.empty()) (void)loop_.requestExit(std::nullopt);
}

void GtkWindows::destroyAll() {
  // Destroyed outright: no delete-event, so no page can take the close over. The destroy
  // signal does the bookkeeping, as when the user closes a window.
  for (const auto& window : allImpl()) {
    // The loop walks a copy, since each destroy comes back through onDestroyed and erases from the
    // map. native() is null for a window that an earlier destroy already took along.
    auto* gtkWindow = static_cast<GtkShellWindow*>(window.get());
    if (GtkWindow* native = gtkWindow->native()) gtk_widget_destroy(GTK_WIDGET(native));
  }
}

// Null for a label that is unknown or whose window has been destroyed.
std::shared_ptr<shell::Window> GtkWindows::findImpl(const shell::Label& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// A snapshot that shares ownership: windows may be destroyed or created while the caller goes
// through it.
std::vector<std::shared_ptr<shell::Window>> GtkWindows::allImpl() const {
  std::vector<std::shared_ptr<shell::Window>> out;
  for (const auto& [label, window] : windows_) out.push_back(window);
  return out;
}

}  // namespace selvaro::platform::gtk
