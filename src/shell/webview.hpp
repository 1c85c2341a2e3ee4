#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/document.hpp"
#include "shell/label.hpp"
#include "shell/main_thread.hpp"
#include "shell/on_main_thread.hpp"
#include "shell/protocol.hpp"
#include "shell/result.hpp"

namespace selvaro::shell {

// Says whether the object it was taken from still exists; posted work checks it before it
// touches the object. Set on the main thread, read anywhere.
class LifeToken {
 public:
  bool alive() const { return alive_->load(std::memory_order_acquire); }
  void end() { alive_->store(false, std::memory_order_release); }

 private:
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

// What a web view hands to the bridge, set once when the web view is created. Every hook is
// called on the main thread.
struct WebViewHooks {
  // Run at the creation of every document, in all frames, before the document's own scripts.
  std::vector<std::string> documentStartScripts;
  // Requests for the bridge scheme.
  std::function<void(ProtocolRequest, std::shared_ptr<ProtocolResponder>)> onProtocolRequest;
  // How much of the requests' bodies the platform reads: one body, and all of the web view's
  // bodies being read at once. A body over either is not read on (see ProtocolRequest).
  std::size_t maxBodyBytes = std::size_t{64} << 20;
  std::size_t maxBodyBytesReading = std::size_t{256} << 20;
  // Texts a document posts to the host message channel, stamped with that document.
  std::function<void(HostMessage)> onMessage;
  // A document was created in some frame; announced before any of its scripts runs, and before
  // any message or request it sends.
  std::function<void(PageDocument)> onDocumentCreated;
  // A document was replaced by a navigation, or its frame went.
  std::function<void(DocumentId)> onDocumentGone;
  // A new document was committed in the main frame (not a same-document navigation, and not a
  // load that never commits, such as a download): every document known so far is gone.
  std::function<void()> onDocumentCommitted;
  // The web view is gone (its window was destroyed); no other hook runs after this one.
  std::function<void()> onDestroyed;
};

// A web view inside a window. Thread contract: eval() and evalIn() from any thread (they hop to
// the main thread) and reach the page in the order they were made, whichever threads made them:
// one made on the main thread waits behind those still on their way there. The platform supplies
// one *Impl per native operation, always called on the main thread.
class WebView {
 public:
  WebView(Label label, MainThread& mainThread) : label_(std::move(label)), onMain_(mainThread) {}
  virtual ~WebView() = default;
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  const Label& label() const { return label_; }

  // Hands a script to the page's current document without waiting for it. Before the first
  // document has finished loading, the script is held and run once when it has.
  void eval(std::string script) { submit({std::nullopt, std::move(script)}); }

  // Hands a script to one document, in whichever frame it lives, without waiting for it; a
  // document that has been replaced or whose frame has gone never sees it.
  void evalIn(DocumentId document, std::string script) {
    submit({std::move(document), std::move(script)});
  }

 protected:
  virtual void evalImpl(std::string script) = 0;
  virtual void evalInImpl(const DocumentId& document, std::string script) = 0;
  // Platforms call this from their destructor so queued evaluations never reach a dead view.
  void markDestroyed() { onMain_.end(); }

 private:
  struct Evaluation {
    std::optional<DocumentId> document;  // none: the current main document
    std::string script;
  };
  void submit(Evaluation evaluation);
  void hand(Evaluation evaluation);

  Label label_;
  OnMainThread onMain_;
};

}  // namespace selvaro::shell
