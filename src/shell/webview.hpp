#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/label.hpp"
#include "shell/main_thread.hpp"
#include "shell/protocol.hpp"
#include "shell/result.hpp"

namespace selvaro::shell {

// What a web view hands to the bridge, set once when the web view is created.
struct WebViewHooks {
  // Run at the creation of every document, in all frames, before the document's own scripts.
  std::vector<std::string> documentStartScripts;
  // Requests for the bridge scheme; called on the main thread.
  std::function<void(ProtocolRequest, std::shared_ptr<ProtocolResponder>)> onProtocolRequest;
  // Texts the page posts to the host message channel; called on the main thread.
  std::function<void(std::string)> onMessage;
};

// A web view inside a window. Public calls hold the checks and the thread hop; the platform
// supplies one *Impl per native operation, always called on the main thread.
class WebView {
 public:
  WebView(Label label, MainThread& mainThread)
      : label_(std::move(label)), mainThread_(mainThread) {}
  virtual ~WebView() = default;
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  const Label& label() const { return label_; }

  // Hands a script to the page's current document without waiting for it. Safe from any
  // thread. Before the first document has finished loading, the script is held and run once
  // when it has.
  void eval(std::string script) {
    mainThread_.run([this, keep = alive_, script = std::move(script)]() mutable {
      if (*keep) evalImpl(std::move(script));
    });
  }

  // The address of the current document (main thread).
  std::string currentUrl() const { return currentUrlImpl(); }

 protected:
  virtual void evalImpl(std::string script) = 0;
  virtual std::string currentUrlImpl() const = 0;
  // Platforms call this from their destructor so posted work never touches a dead view.
  void markDestroyed() { *alive_ = false; }

 private:
  Label label_;
  MainThread& mainThread_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace selvaro::shell
