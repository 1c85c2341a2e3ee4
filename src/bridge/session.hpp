#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/allowances.hpp"
#include "bridge/call_lane.hpp"
#include "bridge/channel.hpp"
#include "bridge/listeners.hpp"
#include "bridge/protocol_calls.hpp"
#include "bridge/resources.hpp"
#include "shell/document.hpp"
#include "shell/label.hpp"
#include "shell/result.hpp"
#include "shell/webview.hpp"

namespace selvaro::bridge {

struct SessionLabels {
  shell::Label window;
  shell::Label webview;
};

// The text a command gets when what it sends back has no document to go to.
inline constexpr std::string_view kUnknownDocument =
    "the calling document is not known to the host";

// The bridge's record of one web view: its labels, its page scripts, its live documents (every
// frame's, as the web process announces them), and what is held for its pages (channel
// payloads waiting to be fetched, resources, event listeners, the custom-protocol calls of its
// documents). Created with the web view and ended when it goes; whoever still holds it
// afterwards finds it ended and empty.
// Thread contract: any thread, except attach(), the document announcements and end() on the
// main thread.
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
  // Hands a script to one live document of the web view. Fails once the session has ended, the
  // web view is gone, or the document is not (or no longer) known.
  shell::Result<> evaluate(const shell::DocumentId& document, std::string script) const;

  void documentCreated(const shell::PageDocument& document);
  // The document is gone, and with it its listeners and the channel data sent to it.
  void documentGone(const shell::DocumentId& document);
  // A new document was committed in the main frame: every document known so far is gone.
  void mainDocumentCommitted();
  // The origin of a live document, as the web process stamped it.
  std::optional<std::string> documentOrigin(const shell::DocumentId& document) const;

  bool ended() const { return ended_.load(std::memory_order_acquire); }
  // Releases everything held for the pages; later evaluations fail. Idempotent.
  void end();

  ChannelDataStore& channelData() { return channelData_; }
  ResourceTable& resources() { return resources_; }
  ListenerTable& listeners() { return listeners_; }
  ProtocolCalls& protocolCalls() { return protocolCalls_; }
  CallLane& lane() { return lane_; }
  // What is left of its paced calls (notifications, opened addresses).
  CallAllowances& allowances() { return allowances_; }

 private:
  std::shared_ptr<shell::WebView> webview() const;

  SessionLabels labels_;
  std::vector<std::string> pageScripts_;
  mutable std::mutex mutex_;  // guards webview_ and documents_; never held while calling out
  std::weak_ptr<shell::WebView> webview_;
  std::map<shell::DocumentId, shell::PageDocument> documents_;
  std::atomic<bool> ended_{false};
  ChannelDataStore channelData_;
  ResourceTable resources_;
  ListenerTable listeners_;
  ProtocolCalls protocolCalls_;
  CallLane lane_;
  CallAllowances allowances_;
};

}  // namespace selvaro::bridge
