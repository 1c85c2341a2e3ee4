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
                 std::function<void()> onWebViewGone);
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
  shell::Result<> unminimizeImpl() override;
  shell::Result<> setFocusImpl() override;
  shell::Result<> closeImpl() override;
  bool isVisibleImpl() const override;
  bool isMinimizedImpl() const override;

 private:
  static gboolean onStateEvent(GtkWidget*, GdkEventWindowState* event, gpointer self);

  GObjectPtr<GtkWindow> window_;
  std::unique_ptr<GtkShellWebView> webview_;
  WindowLimits limits_;
  bool minimized_ = false;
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
