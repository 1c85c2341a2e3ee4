#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/pages/page_recovery.hpp"
#include "platform/gtk/window/address_bar.hpp"
#include "platform/gtk/window/browser_keys.hpp"
#include "platform/gtk/window/file_drops.hpp"
#include "platform/gtk/window/popup_windows.hpp"
#include "platform/gtk/window/web_view.hpp"
#include "shell/main_thread.hpp"
#include "shell/window.hpp"
#include "shell/window_events.hpp"

namespace selvaro::platform::gtk {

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
    if (!window_) return shell::fail(shell::errors::kWindowGone);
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
  std::unique_ptr<AddressBar> address_;
  // What the pages were last told (or, before the first configure, what the window was shown
  // with), so the frequent configure and notify signals send changes only.
  std::optional<std::pair<int, int>> size_;
  std::optional<std::pair<int, int>> position_;
  bool focused_ = false;
  int scale_ = 1;
};

}  // namespace selvaro::platform::gtk
