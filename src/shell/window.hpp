#pragma once

#include <memory>
#include <vector>

#include "shell/config.hpp"
#include "shell/label.hpp"
#include "shell/result.hpp"
#include "shell/webview.hpp"

namespace selvaro::shell {

// A top-level window holding exactly one web view of the same label. Main thread only.
class Window {
 public:
  explicit Window(Label label) : label_(std::move(label)) {}
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const Label& label() const { return label_; }

  Result<> show() { return showImpl(); }
  Result<> hide() { return hideImpl(); }
  Result<> unminimize() { return unminimizeImpl(); }
  Result<> setFocus() { return setFocusImpl(); }
  Result<> close() { return closeImpl(); }
  bool isVisible() const { return isVisibleImpl(); }
  bool isMinimized() const { return isMinimizedImpl(); }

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
  Label label_;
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
// event loop to exit.
class Windows {
 public:
  virtual ~Windows() = default;
  virtual Result<std::shared_ptr<Window>> create(WindowCreateOptions options) = 0;
  virtual std::shared_ptr<Window> find(const Label& label) const = 0;
  virtual std::vector<std::shared_ptr<Window>> all() const = 0;
};

}  // namespace selvaro::shell
