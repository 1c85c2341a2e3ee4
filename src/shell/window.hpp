#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/activation.hpp"
#include "shell/config.hpp"
#include "shell/errors.hpp"
#include "shell/label.hpp"
#include "shell/main_thread.hpp"
#include "shell/on_main_thread.hpp"
#include "shell/result.hpp"
#include "shell/webview.hpp"
#include "shell/window_events.hpp"

namespace selvaro::shell {

// Lengths as the desktop lays windows out; physical pixels are these times the scale factor.
struct LogicalPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPoint&, const LogicalPoint&) = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct LogicalRect {
  LogicalPoint position;
  LogicalSize size;
  bool contains(LogicalPoint point) const {
    return point.x >= position.x && point.y >= position.y && point.x < position.x + size.width &&
           point.y < position.y + size.height;
  }
  friend bool operator==(const LogicalRect&, const LogicalRect&) = default;
};

struct Monitor {
  std::optional<std::string> name;
  LogicalRect bounds;
  LogicalRect workArea;  // the bounds less panels and docks
  double scaleFactor = 1;
};

// The monitors of the display a window is on, and which of them are the primary one and the one
// holding most of the window (either may be unknown).
struct MonitorLayout {
  std::vector<Monitor> monitors;
  std::optional<std::size_t> primary;
  std::optional<std::size_t> current;
};

// Where a window and its web view are. The inner area is the window without its frame; the web
// view is placed relative to it.
// Whether a window knows where it and the pointer are on the desktop. A Wayland compositor keeps
// both to itself (a window there sees 0, 0 for its own position), so they are reported unknown
// rather than wrong.
enum class Positions { Known, KeptByDesktop };
using errors::kPointerKeptByDesktop;
using errors::kPositionsKeptByDesktop;

struct WindowGeometry {
  LogicalRect inner;
  LogicalRect outer;
  LogicalRect webview;
  double scaleFactor = 1;
  Positions positions = Positions::Known;  // of `inner` and `outer`; the sizes are always known
};

// What a window is doing now.
struct WindowState {
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool focused = false;
  friend bool operator==(const WindowState&, const WindowState&) = default;
};

// What a window allows; fixed when it is created, since no page may change it.
struct WindowFlags {
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorated = true;
  bool alwaysOnTop = false;
  bool enabled = true;
  friend bool operator==(const WindowFlags&, const WindowFlags&) = default;

  static WindowFlags of(const MainWindowSettings& settings) {
    return {.resizable = settings.resizable,
            .maximizable = settings.maximizable,
            .minimizable = settings.minimizable,
            .closable = settings.closable,
            .decorated = settings.decorations,
            .alwaysOnTop = settings.alwaysOnTop,
            .enabled = true};
  }
};

// A top-level window holding exactly one web view of the same label. Thread contract: every
// operation may be called from any thread; off the main thread it hops there and hands the
// result back (failing with "the application is ending" once the exit has begun). The platform
// supplies one *Impl per native operation, always called on the main thread.
class Window {
 public:
  Window(Label label, MainThread& mainThread) : label_(std::move(label)), onMain_(mainThread) {}
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const Label& label() const { return label_; }

  Result<> show() {
    return hop([this] { return showImpl(); });
  }
  Result<> hide() {
    return hop([this] { return hideImpl(); });
  }
  Result<> minimize() {
    return hop([this] { return minimizeImpl(); });
  }
  Result<> unminimize() {
    return hop([this] { return unminimizeImpl(); });
  }
  Result<> maximize() {
    return hop([this] { return maximizeImpl(); });
  }
  Result<> unmaximize() {
    return hop([this] { return unmaximizeImpl(); });
  }
  // Raises the window and gives it the focus. `activation` is the launcher's permission to do
  // so, which a Wayland compositor asks for; without one the window asks with what it has.
  Result<> setFocus(ActivationToken activation = {}) {
    return hop([this, &activation] { return setFocusImpl(std::move(activation)); });
  }
  // Asks the window to close, as its close button would.
  Result<> close() {
    return hop([this] { return closeImpl(); });
  }
  // Destroys the window outright, never through a close request a page could take over.
  Result<> destroy() {
    return hop([this] { return destroyImpl(); });
  }
  Result<> setTitle(std::string title) {
    return hop([this, &title] { return setTitleImpl(std::move(title)); });
  }
  Result<std::string> title() const {
    return hop([this] { return titleImpl(); });
  }
  Result<WindowState> state() const {
    return hop([this] { return stateImpl(); });
  }
  Result<bool> isVisible() const {
    const auto now = state();
    if (!now) return std::unexpected(now.error());
    return now->visible;
  }
  Result<bool> isMinimized() const {
    const auto now = state();
    if (!now) return std::unexpected(now.error());
    return now->minimized;
  }
  Result<WindowFlags> flags() const {
    return hop([this] { return flagsImpl(); });
  }
  Result<WindowGeometry> geometry() const {
    return hop([this] { return geometryImpl(); });
  }
  // The monitors of the display this window is on.
  Result<MonitorLayout> monitors() const {
    return hop([this] { return monitorsImpl(); });
  }
  // The pointer on the display this window is on, in the monitors' coordinates.
  Result<LogicalPoint> cursorPosition() const {
    return hop([this] { return cursorPositionImpl(); });
  }

  virtual WebView& webview() = 0;

 protected:
  virtual Result<> showImpl() = 0;
  virtual Result<> hideImpl() = 0;
  virtual Result<> minimizeImpl() = 0;
  virtual Result<> unminimizeImpl() = 0;
  virtual Result<> maximizeImpl() = 0;
  virtual Result<> unmaximizeImpl() = 0;
  virtual Result<> setFocusImpl(ActivationToken activation) = 0;
  virtual Result<> closeImpl() = 0;
  virtual Result<> destroyImpl() = 0;
  virtual Result<> setTitleImpl(std::string title) = 0;
  virtual Result<std::string> titleImpl() const = 0;
  virtual Result<WindowState> stateImpl() const = 0;
  virtual Result<WindowFlags> flagsImpl() const = 0;
  virtual Result<WindowGeometry> geometryImpl() const = 0;
  virtual Result<MonitorLayout> monitorsImpl() const = 0;
  virtual Result<LogicalPoint> cursorPositionImpl() const = 0;

 private:
  // A hop runs only while its caller waits, and the caller holds the window.
  template <class F>
  std::invoke_result_t<F&> hop(F work) const {
    return onMain_.ask(std::move(work));
  }

  Label label_;
  OnMainThread onMain_;
};

// Where a web view keeps cookies, storage and cache between runs.
struct WebViewProfile {
  std::string dataDirectory;
  std::string cacheDirectory;
};

// A window a page opened by itself (window.open, a link with a target): the label the program
// chose for it, its web view's bridge hooks, and where its web view goes once it exists.
struct PopupBridge {
  Label label;
  WebViewHooks hooks;
  std::function<void(std::shared_ptr<WebView>)> attach;
};
// Called on the main thread for each window a window's pages open; nullopt opens none.
using PopupSource = std::function<std::optional<PopupBridge>()>;

struct WindowCreateOptions {
  const MainWindowSettings& settings;
  WebViewProfile profile;
  ImageView icon;  // used when the window has none of its own
  WebViewHooks hooks;
  WindowEventHooks events;
  PopupSource popups = {};
};

// The windows that exist, by label. Closing a window removes it; the last one gone asks the
// event loop to exit. Thread contract: every operation from any thread (each hops to the main
// thread; find() and all() answer empty once the exit has begun). A window reference dropped on
// another thread is released on the main thread.
class Windows {
 public:
  explicit Windows(MainThread& mainThread) : onMain_(mainThread) {}
  virtual ~Windows() = default;
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  Result<std::shared_ptr<Window>> create(WindowCreateOptions options) {
    return onMain_.ask([this, &options] { return createImpl(std::move(options)); });
  }
  // nullptr when there is no such window.
  std::shared_ptr<Window> find(const Label& label) const {
    auto found =
        onMain_.ask([this, &label] { return Result<std::shared_ptr<Window>>(findImpl(label)); });
    return found ? std::move(*found) : nullptr;
  }
  std::vector<std::shared_ptr<Window>> all() const {
    auto found =
        onMain_.ask([this] { return Result<std::vector<std::shared_ptr<Window>>>(allImpl()); });
    return found ? std::move(*found) : std::vector<std::shared_ptr<Window>>{};
  }
  // Destroys every window at once, never through a close request that a page could take over.
  void destroyAll() {
    onMain_.askDone([this] { destroyAllImpl(); });
  }

 protected:
  virtual Result<std::shared_ptr<Window>> createImpl(WindowCreateOptions options) = 0;
  virtual std::shared_ptr<Window> findImpl(const Label& label) const = 0;
  virtual std::vector<std::shared_ptr<Window>> allImpl() const = 0;
  virtual void destroyAllImpl() = 0;
  MainThread& mainThread() const { return onMain_.mainThread(); }

 private:
  OnMainThread onMain_;
};

}  // namespace selvaro::shell
