#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/browser_keys.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/page_recovery.hpp"
#include "platform/gtk/popup_windows.hpp"
#include "shell/event_loop.hpp"
#include "shell/window.hpp"
#include "shell/window_events.hpp"

namespace selvaro::platform::gtk {

class GtkShellWebView final : public shell::WebView {
 public:
  GtkShellWebView(shell::Label label, shell::MainThread& main, WebKitWebView* view,
                  std::function<void()> onDocumentCommitted);
  ~GtkShellWebView() override;

  WebKitWebView* native() const { return view_.get(); }
  // Whether the first document of the platform (not one of the program's own pages standing in
  // for it) has finished loading.
  bool firstLoadFinished() const { return firstLoadFinished_; }
  // Called by the window when the native view is destroyed with it.
  void detach();

 protected:
  void evalImpl(std::string script) override;
  void evalInImpl(const shell::DocumentId& document, std::string script) override;

 private:
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void onZoomChanged(GObject* view, GParamSpec*, gpointer self);

  GObjectPtr<WebKitWebView> view_;
  std::function<void()> onDocumentCommitted_;
  bool firstLoadFinished_ = false;
  // The last document committed was the platform's, not one of the program's own pages.
  bool platformDocumentCommitted_ = false;
  // Scripts handed over before the first document finished loading run once it has.
  std::deque<std::string> pending_;
};

// Files dragged onto a web view from outside the program: reported as window happenings and kept
// from the page, which sees no browser drag events for them and never navigates to a dropped
// file. Drags of the page's own content, and drags that carry no file, stay the page's.
class FileDropTarget {
 public:
  using Report = std::function<void(const shell::WindowEvent&)>;
  FileDropTarget(WebKitWebView* view, shell::MainThread& main, Report report);
  ~FileDropTarget();
  FileDropTarget(const FileDropTarget&) = delete;
  FileDropTarget& operator=(const FileDropTarget&) = delete;

 private:
  enum class Phase {
    Asking,   // from outside with a URI list; its data is on the way
    Taken,    // carries files: the shell's
    Foreign,  // the page's own content, or no file in it: WebKit's
  };
  struct Drag {
    GObjectPtr<GdkDragContext> context;
    Phase phase = Phase::Foreign;
    std::vector<std::string> paths;
    double x = 0;  // the last position, logical pixels within the web view
    double y = 0;
    bool dropped = false;  // dropped while its data was still on the way
  };

  static gboolean onMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                           gpointer self);
  static gboolean onDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                         gpointer self);
  static void onDataReceived(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                             GtkSelectionData* data, guint info, guint time, gpointer self);
  static void onLeave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer self);

  bool tracks(GdkDragContext* context) const { return drag_ && drag_->context.get() == context; }
  void begin(GtkWidget* widget, GdkDragContext* context, guint time);
  void drop(GdkDragContext* context, guint time);
  // The drag is over without a drop: the page hears of it only if it heard of the drag.
  void leave();
  // Physical pixels, as pages receive them.
  double physical(double logical) const;

  GObjectPtr<WebKitWebView> view_;
  shell::MainThread& main_;
  Report report_;
  shell::LifeToken life_;
  std::optional<Drag> drag_;
  // The drags whose data we asked for: those answers are ours, never WebKit's.
  std::vector<GObjectPtr<GdkDragContext>> asked_;
};

struct WindowLimits {
  int minWidth = -1;
  int minHeight = -1;
  int maxWidth = -1;
  int maxHeight = -1;
};

class GtkShellWindow final : public shell::Window {
 public:
  GtkShellWindow(shell::Label label, shell::MainThread& main, GtkWindow* window,
                 std::unique_ptr<GtkShellWebView> webview, WindowLimits limits,
                 shell::WindowFlags flags, std::function<void()> onWebViewGone,
                 shell::WindowEventHooks events, bool dropFiles, shell::PopupSource popups,
                 const std::string& platformOrigin);
  ~GtkShellWindow() override;

  shell::WebView& webview() override { return *webview_; }
  GtkShellWebView& gtkWebView() { return *webview_; }
  GtkWindow* native() const { return window_.get(); }
  const WindowLimits& limits() const { return limits_; }
  // The native window was destroyed (closed by the user or at exit); its web view is gone.
  void markDestroyed();
  bool destroyed() const { return !window_; }
  // The browser keys and the find bar; null once the window is destroyed.
  BrowserKeys* browserKeys() { return keys_.get(); }

 protected:
  shell::Result<> showImpl() override;
  shell::Result<> hideImpl() override;
  shell::Result<> minimizeImpl() override;
  shell::Result<> unminimizeImpl() override;
  shell::Result<> maximizeImpl() override;
  shell::Result<> unmaximizeImpl() override;
  shell::Result<> setFocusImpl(shell::ActivationToken activation) override;
  shell::Result<> closeImpl() override;
  shell::Result<> destroyImpl() override;
  shell::Result<> setTitleImpl(std::string title) override;
  shell::Result<std::string> titleImpl() const override;
  shell::Result<shell::WindowState> stateImpl() const override;
  shell::Result<shell::WindowFlags> flagsImpl() const override;
  shell::Result<shell::WindowGeometry> geometryImpl() const override;
  shell::Result<shell::MonitorLayout> monitorsImpl() const override;
  shell::Result<shell::LogicalPoint> cursorPositionImpl() const override;

 private:
  // Runs `action` on the native window, or fails when it is gone.
  template <class F>
  shell::Result<> withWindow(F action) {
    if (!window_) return shell::fail("the window is gone");
    action(window_.get());
    return {};
  }

  static gboolean onConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static void onActiveChanged(GObject* window, GParamSpec*, gpointer self);
  static void onScaleChanged(GObject* window, GParamSpec*, gpointer self);
  static gboolean onDeleteEvent(GtkWidget* widget, GdkEvent*, gpointer self);
  void report(const shell::WindowEvent& happening) const;
  // The inner size in physical pixels at the window's current scale.
  shell::window_event::Resized physicalSize() const;

  GObjectPtr<GtkWindow> window_;
  std::unique_ptr<GtkShellWebView> webview_;
  WindowLimits limits_;
  shell::WindowFlags flags_;
  std::function<void()> onWebViewGone_;
  shell::WindowEventHooks events_;
  std::unique_ptr<FileDropTarget> drops_;
  std::unique_ptr<BrowserKeys> keys_;
  std::unique_ptr<PageRecovery> recovery_;
  std::unique_ptr<PopupWindows> popups_;
  // What the pages were last told (or, before the first configure, what the window was shown
  // with), so the frequent configure and notify signals send changes only.
  std::optional<std::pair<int, int>> size_;
  std::optional<std::pair<int, int>> position_;
  bool focused_ = false;
  int scale_ = 1;
};

class GtkWindows final : public shell::Windows {
 public:
  // `downloadFolder` says where the web views save downloads; asked as each window is made.
  // `pageLinkFolder` holds the program's web-process extension, when it was found.
  GtkWindows(shell::EventLoop& loop, std::function<std::string()> downloadFolder,
             std::optional<std::string> pageLinkFolder)
      : shell::Windows(loop),
        loop_(loop),
        downloadFolder_(std::move(downloadFolder)),
        pageLinkFolder_(std::move(pageLinkFolder)) {}
  ~GtkWindows() override;

  shell::Result<std::shared_ptr<shell::Window>> create(shell::WindowCreateOptions options) override;
  void destroyAll() override;

 protected:
  std::shared_ptr<shell::Window> findImpl(const shell::Label& label) const override;
  std::vector<std::shared_ptr<shell::Window>> allImpl() const override;

 private:
  void onDestroyed(const shell::Label& label);

  shell::EventLoop& loop_;
  std::function<std::string()> downloadFolder_;
  std::optional<std::string> pageLinkFolder_;
  std::map<shell::Label, std::shared_ptr<GtkShellWindow>> windows_;
};

}  // namespace selvaro::platform::gtk
