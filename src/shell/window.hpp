#pragma once

#include <memory>
#include <vector>

#include "shell/config.hpp"
#include "shell/label.hpp"
#include "shell/main_thread.hpp"
#include "shell/result.hpp"
#include "shell/webview.hpp"

namespace selvaro::shell {

// A top-level window holding exactly one web view of the same label. Thread contract: every
// operation may be called from any thread; off the main thread it hops there and hands the
// result back (failing with "the application is ending" once the exit has begun). The platform
// supplies one *Impl per native operation, always called on the main thread.
class Window {
 public:
  Window(Label label, MainThread& mainThread) : label_(std::move(label)), mainThread_(mainThread) {}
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
  Result<> unminimize() {
    return hop([this] { return unminimizeImpl(); });
  }
  Result<> setFocus() {
    return hop([this] { return setFocusImpl(); });
  }
  // Asks the window to close, as its close button would.
  Result<> close() {
    return hop([this] { return closeImpl(); });
  }
  Result<bool> isVisible() const {
    return hop([this] { return Result<bool>(isVisibleImpl()); });
  }
  Result<bool> isMinimized() const {
    return hop([this] { return Result<bool>(isMinimizedImpl()); });
  }

  virtual WebView& webview() = 0;

 protected:
  virtual Result<> showImpl() = 0;
  virtual Result<> hideImpl() = 0;
  virtual Result<> unminimizeImpl() = 0;
  virtual Result<> setFocusImpl() = 0;
  virtual Result<> closeImpl() = 0;
  virtual bool isVisibleImpl() const = 0;
  virtual bool isMinimizedImpl() const = 0;

 private:
  // A hop runs only while its caller waits, and the caller holds the window.
  template <class F>
  std::invoke_result_t<F&> hop(F work) const {
    return mainThread_.call(std::move(work));
  }

  Label label_;
  MainThread& mainThread_;
};

// Where a web view keeps cookies, storage and cache between runs.
struct WebViewProfile {
  std::string dataDirectory;
  std::string cacheDirectory;
};

struct WindowCreateOptions {
  const MainWindowSettings& settings;
  WebViewProfile profile;
  ImageView icon;  // used when the window has none of its own
  WebViewHooks hooks;
};

// The windows that exist, by label. Closing a window removes it; the last one gone asks the
// event loop to exit. Thread contract: find() and all() from any thread (they hop to the main
// thread; an empty answer once the exit has begun); create() and destroyAll() on the main
// thread. A window reference dropped on another thread is released on the main thread.
class Windows {
 public:
  explicit Windows(MainThread& mainThread) : mainThread_(mainThread) {}
  virtual ~Windows() = default;
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  virtual Result<std::shared_ptr<Window>> create(WindowCreateOptions options) = 0;
  // nullptr when there is no such window.
  std::shared_ptr<Window> find(const Label& label) const {
    auto found = mainThread_.call(
        [this, &label] { return Result<std::shared_ptr<Window>>(findImpl(label)); });
    return found ? std::move(*found) : nullptr;
  }
  std::vector<std::shared_ptr<Window>> all() const {
    auto found = mainThread_.call(
        [this] { return Result<std::vector<std::shared_ptr<Window>>>(allImpl()); });
    return found ? std::move(*found) : std::vector<std::shared_ptr<Window>>{};
  }
  // Destroys every window at once, never through a close request that a page could take over.
  virtual void destroyAll() = 0;

 protected:
  virtual std::shared_ptr<Window> findImpl(const Label& label) const = 0;
  virtual std::vector<std::shared_ptr<Window>> allImpl() const = 0;

 private:
  MainThread& mainThread_;
};

}  // namespace selvaro::shell
