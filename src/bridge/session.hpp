#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/channel.hpp"
#include "bridge/listeners.hpp"
#include "bridge/resources.hpp"
#include "shell/label.hpp"
#include "shell/result.hpp"
#include "shell/webview.hpp"

namespace selvaro::bridge {

struct SessionLabels {
  shell::Label window;
  shell::Label webview;
};

// The bridge's record of one web view: its labels, its page scripts, and what is held for its
// pages (channel payloads waiting to be fetched, resources, event listeners). Created with the
// web view and ended when it goes; whoever still holds it afterwards finds it ended and empty.
// Thread contract: any thread, except attach(), currentUrl() and end() on the main thread.
class Session {
 public:
  Session(SessionLabels labels, std::vector<std::string> pageScripts)
      : labels_(std::move(labels)), pageScripts_(std::move(pageScripts)) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const shell::Label& windowLabel() const { return labels_.window; }
  const shell::Label& webviewLabel() const { return labels_.webview; }
  const std::vector<std::string>& pageScripts() const { return pageScripts_; }

  // Binds the session to its web view once that exists.
  void attach(std::weak_ptr<shell::WebView> webview);
  // Hands a script to the web view's current document. Fails once the session has ended or
  // the web view is gone.
  shell::Result<> evaluate(std::string script) const;
  // The address of the web view's current document; empty when it is gone.
  std::string currentUrl() const;

  bool ended() const { return ended_.load(std::memory_order_acquire); }
  // A new document was committed in the web view's main frame: the old one's listeners go.
  void newDocument() { listeners_.newDocument(); }
  // Releases everything held for the pages; later evaluations fail. Idempotent.
  void end();

  ChannelDataStore& channelData() { return channelData_; }
  ResourceTable& resources() { return resources_; }
  ListenerTable& listeners() { return listeners_; }

 private:
  std::shared_ptr<shell::WebView> webview() const;

  SessionLabels labels_;
  std::vector<std::string> pageScripts_;
  mutable std::mutex mutex_;  // guards webview_
  std::weak_ptr<shell::WebView> webview_;
  std::atomic<bool> ended_{false};
  ChannelDataStore channelData_;
  ResourceTable resources_;
  ListenerTable listeners_;
};

}  // namespace selvaro::bridge
