#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/gtk/gobject_ptr.hpp"
#include "shell/event_loop.hpp"
#include "shell/window.hpp"

namespace selvaro::platform::gtk {

class GtkShellWebView final : public shell::WebView {
 public:
  GtkShellWebView(shell::Label label, shell::MainThread& main, WebKitWebView* view);
  ~GtkShellWebView() override;

  WebKitWebView* native() const { return view_.get(); }
  bool firstLoadFinished() const { return firstLoadFinished_; }
  // Called by the window when the native view is destroyed with it.
  void detach();

 protected:
  void evalImpl(std::string script) override;
  std::string currentUrlImpl() const override;

 private:
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void onZoomChanged(GObject* view, GParamSpec*, gpointer self);

  GObjectPtr<WebKitWebView> view_;
  bool firstLoadFinished_ = false;
  // Scripts handed over before the first document finished loading run once it has.
  std::deque<std::string> pending_;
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
                 shell::WindowFlags flags, std::function<void()> onWebViewGone);
  ~GtkShellWindow() override;

  shell::WebView& webview() override { return *webview_; }
  GtkShellWebView& gtkWebView() { return *webview_; }
  GtkWindow* native() const { return window_.get(); }
  const WindowLimits& limits() const { return limits_; }
  // The native window was destroyed (closed by the user or at exit); its web view is gone.
  void markDestroyed();
  bool destroyed() const { return !window_; }

 protected:
  shell::Result<> showImpl() override;
  shell::Result<> hideImpl() override;
  shell::Result<> minimizeImpl() override;
  shell::Result<> unminimizeImpl() override;
  shell::Result<> maximizeImpl() override;
  shell::Result<> unmaximizeImpl() override;
  shell::Result<> setFocusImpl() override;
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

  GObjectPtr<GtkWindow> window_;
  std::unique_ptr<GtkShellWebView> webview_;
  WindowLimits limits_;
  shell::WindowFlags flags_;
  std::function<void()> onWebViewGone_;
};

class GtkWindows final : public shell::Windows {
 public:
  explicit GtkWindows(shell::EventLoop& loop) : shell::Windows(loop), loop_(loop) {}
  ~GtkWindows() override;

  shell::Result<std::shared_ptr<shell::Window>> create(shell::WindowCreateOptions options) override;
  void destroyAll() override;

 protected:
  std::shared_ptr<shell::Window> findImpl(const shell::Label& label) const override;
  std::vector<std::shared_ptr<shell::Window>> allImpl() const override;

 private:
  void onDestroyed(const shell::Label& label);

  shell::EventLoop& loop_;
  std::map<shell::Label, std::shared_ptr<GtkShellWindow>> windows_;
};

}  // namespace selvaro::platform::gtk
