/*
 * Builds the program's windows and keeps them by label until they are destroyed. Creation prepares
 * the web view and its bridge first, then the native window, then the shell's object, and starts
 * the page's load only when all are connected. Each way a window goes, by the user or by
 * destroyAllImpl, ends in GTK's destroy signal, which removes the entry and asks for the program's
 * exit after the last one. The registry's own destructor is the exception: it cuts that signal
 * first.
 */
#include "platform/gtk/window/window_registry.hpp"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/window/bridge_transport.hpp"
#include "platform/gtk/window/download_prompt.hpp"
#include "platform/gtk/window/web_context.hpp"
#include "platform/gtk/window/window_chrome.hpp"
#include "shell/url.hpp"

namespace selvaro::platform::gtk {
namespace {

GdkPixbuf* pixbufFrom(const shell::ImageView& image) {
  // The data must hold exactly four bytes a pixel: 32 by 32 needs 4096. The product is computed in
  // size_t, so it does not wrap at 32 bits. A zero width with no data would pass the size test,
  // hence the second one.
  if (image.rgba.size() != std::size_t{image.width} * image.height * 4 || image.width == 0) {
    return nullptr;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                     static_cast<int>(image.height));
  if (pixbuf == nullptr) return nullptr;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  // Copied row by row because the pixbuf may pad its rows: at width 3 a source row has 12 bytes,
  // while the next target row starts a full stride further on.
  for (std::uint32_t row = 0; row < image.height; ++row) {
    std::memcpy(pixels + static_cast<std::size_t>(row) * stride,
                image.rgba.data() + std::size_t{row} * image.width * 4,
                std::size_t{image.width} * 4);
  }
  return pixbuf;
}

int pixels(double logical) {
  // Rounds to the nearest whole, halves away from zero: 800.5 becomes 801, where a plain cast
  // would give 800.
  return static_cast<int>(std::lround(logical));
}

struct DestroyContext {
  std::function<void()> onDestroyed;
};

void onWindowDestroyed(GtkWidget*, gpointer data) {
  auto* ctx = static_cast<DestroyContext*>(data);
  if (ctx->onDestroyed) ctx->onDestroyed();
}

// Runs when the handler is disconnected or its window finalized, so the context is freed here and
// not in the handler, which may run more than once.
void deleteDestroyContext(gpointer data, GClosure*) {
  delete static_cast<DestroyContext*>(data);
}

}  // namespace

GtkWindows::~GtkWindows() {
  // Windows are torn down here, not by a later destroy signal that would find us gone.
  auto windows = std::move(windows_);
  windows_.clear();
  for (auto& [label, window] : windows) {
    if (GtkWindow* native = window->native()) {
      // The handler's callback holds a bare pointer to this registry. It is matched by function
      // because the context's address is kept nowhere; disconnecting frees the context too.
      g_signal_handlers_disconnect_matched(native, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                           reinterpret_cast<gpointer>(&onWindowDestroyed), nullptr);
    }
  }
}

shell::Result<std::shared_ptr<shell::Window>> GtkWindows::createImpl(
    shell::WindowCreateOptions options) {
  const auto& s = options.settings;
  shell::Label label{s.label};
  // Refused before anything is built, so a duplicate label leaves nothing to undo.
  if (windows_.contains(label))
    return shell::fail("a window labelled '" + s.label + "' already exists");

  auto context = makeWebContext(options.profile,
                                downloadFolder_ ? std::optional(downloadFolder_()) : std::nullopt,
                                pageLinkFolder_);
  if (!context) return std::unexpected(context.error());
  // Floating until the window takes it below.
  WebKitWebView* view = makeWebView(context->get(), s);
  attachBridgeTransport(view, webkit_web_view_get_user_content_manager(view), options.hooks, loop_);
  followDownloads(view);

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, s.title.c_str());
  gtk_window_set_default_size(window, pixels(s.width), pixels(s.height));
  WindowLimits limits;
  GdkGeometry hints{};
  int mask = 0;
  // GTK takes the two sides of a limit together, so a side not given gets a value that does not
  // bind: a minimum width of 400 alone gives 400 by 0, a maximum width alone leaves the height at
  // G_MAXINT.
  if (s.minWidth || s.minHeight) {
    limits.minWidth = hints.min_width = s.minWidth ? pixels(*s.minWidth) : 0;
    limits.minHeight = hints.min_height = s.minHeight ? pixels(*s.minHeight) : 0;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (s.maxWidth || s.maxHeight) {
    limits.maxWidth = hints.max_width = s.maxWidth ? pixels(*s.maxWidth) : G_MAXINT;
    limits.maxHeight = hints.max_height = s.maxHeight ? pixels(*s.maxHeight) : G_MAXINT;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask != 0)
    gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  if (s.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // One coordinate alone is ignored.
  if (s.x && s.y) gtk_window_move(window, pixels(*s.x), pixels(*s.y));
  gtk_window_set_resizable(window, s.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(window, s.decorations ? TRUE : FALSE);
  gtk_window_set_deletable(window, s.closable ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(window, s.skipTaskbar ? TRUE : FALSE);
  gtk_window_set_keep_above(window, s.alwaysOnTop ? TRUE : FALSE);
  gtk_window_set_keep_below(window, s.alwaysOnBottom ? TRUE : FALSE);
  gtk_window_set_accept_focus(window, s.focusable ? TRUE : FALSE);
  gtk_window_set_focus_on_map(window, s.focus ? TRUE : FALSE);
  // The window takes its own reference to the icon, and this one ends with the block. Pixels that
  // do not fit their stated size leave the window without an icon of its own; creation goes on.
  if (const auto icon = GObjectPtr<GdkPixbuf>::adopt(pixbufFrom(options.icon))) {
    gtk_window_set_icon(window, icon.get());
  }
  WindowChrome::wrap(window, GTK_WIDGET(view));
  if (s.maximized) gtk_window_maximize(window);
  if (s.fullscreen) gtk_window_fullscreen(window);

  // The window's start address is the platform's: the offline page speaks for its server only.
  const auto start = shell::parseAbsoluteUrl(s.url.text);
  const std::string platformOrigin = start ? start->origin() : std::string();
  auto webview = std::make_unique<GtkShellWebView>(label, loop_, view,
                                                   std::move(options.hooks.onDocumentCommitted));
  // GTK objects are released on the main thread, whichever thread lets go of the window last.
  auto shellWindow = shell::releasedOnMainThread(
      new GtkShellWindow(label, loop_, window, std::move(webview), limits,
                         shell::WindowFlags::of(s), std::move(options.hooks.onDestroyed),
                         std::move(options.events), s.dragDropEnabled, std::move(options.popups),
                         platformOrigin),
      loop_);
  // Entered before the destroy handler is connected, so that onDestroyed finds the label whenever
  // the signal comes.
  windows_.emplace(label, shellWindow);
  // The label is captured by value, as the handler outlives this call.
  g_signal_connect_data(window, "destroy", G_CALLBACK(&onWindowDestroyed),
                        new DestroyContext{[this, label] { onDestroyed(label); }},
                        &deleteDestroyContext, G_CONNECT_DEFAULT);

  // Loaded last, so the bridge and the load-changed handler are in place for the first document. A
  // hidden window loads its page as well.
  webkit_web_view_load_uri(view, s.url.text.c_str());
  if (s.visible) {
    gtk_widget_show_all(GTK_WIDGET(window));
    if (s.focus) gtk_window_present(window);
  }
  return std::shared_ptr<shell::Window>(shellWindow);
}

void GtkWindows::onDestroyed(const shell::Label& label) {
  auto it = windows_.find(label);
  // GTK may emit destroy more than once; a repeat finds no entry and must not ask for the exit
  // again.
  if (it == windows_.end()) return;
  // This copy keeps the window alive past the erase, for markDestroyed below.
  auto window = it->second;
  windows_.erase(it);
  window->markDestroyed();
  // The last window gone ends the run unless somebody vetoes.
  if (windows_.empty()) (void)loop_.requestExit(std::nullopt);
}

// Walks the copy allImpl returns, because each destroy runs onDestroyed, which erases from
// windows_ and would invalidate an iterator into it. The last one destroyed asks for the exit.
void GtkWindows::destroyAllImpl() {
  // Destroyed outright: no delete-event, so no page can take the close over. The destroy
  // signal does the bookkeeping, as when the user closes a window.
  for (const auto& window : allImpl()) {
    // The cast holds because createImpl, which fills the map, enters only GtkShellWindow objects.
    auto* gtkWindow = static_cast<GtkShellWindow*>(window.get());
    if (GtkWindow* native = gtkWindow->native()) gtk_widget_destroy(GTK_WIDGET(native));
  }
}

std::shared_ptr<shell::Window> GtkWindows::findImpl(const shell::Label& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// A snapshot that shares ownership: windows closed while a caller walks it stay valid objects,
// though their labels are no longer found.
std::vector<std::shared_ptr<shell::Window>> GtkWindows::allImpl() const {
  std::vector<std::shared_ptr<shell::Window>> out;
  out.reserve(windows_.size());
  for (const auto& [label, window] : windows_) out.push_back(window);
  return out;
}

}  // namespace selvaro::platform::gtk
