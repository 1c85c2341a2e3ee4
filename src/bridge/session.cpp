/*
 * Tracks the live documents of one web view and keeps the per-document stores in step with them.
 * documentCreated() makes a document known, evaluate() hands scripts only to known ones, and
 * documentGone() or mainDocumentCommitted() drops their data. end() takes effect once and empties
 * everything. The session's own fields change under the mutex, and the stores and the web view are
 * called after it is released.
 */
#include "bridge/session.hpp"

#include "bridge/errors.hpp"

namespace selvaro::bridge {

void Session::attach(std::weak_ptr<shell::WebView> webview) {
  std::lock_guard lock(mutex_);
  webview_ = std::move(webview);
}

std::shared_ptr<shell::WebView> Session::webview() const {
  if (ended()) return nullptr;
  std::lock_guard lock(mutex_);
  // Null also covers a session not yet attached and a view already destroyed, since the weak
  // pointer keeps nothing alive.
  return webview_.lock();
}

shell::Result<> Session::evaluate(const shell::DocumentId& document, std::string script) const {
  auto view = webview();
  if (!view) return shell::fail(errors::kWebViewGone);
  {
    std::lock_guard lock(mutex_);
    if (!documents_.contains(document)) return shell::fail(std::string(kUnknownDocument));
  }
  // A document that goes before the script reaches it never sees it: the web process drops it.
  view->evalIn(document, std::move(script));
  return {};
}

void Session::documentCreated(const shell::PageDocument& document) {
  if (ended() || document.id.empty()) return;
  {
    std::lock_guard lock(mutex_);
    documents_.insert_or_assign(document.id, document);
  }
  listeners_.openDocument(document.id);
}

void Session::documentGone(const shell::DocumentId& document) {
  {
    std::lock_guard lock(mutex_);
    // A repeated announcement, or one that follows a main-frame commit, finds no entry and stops
    // here.
    if (documents_.erase(document) == 0) return;
  }
  listeners_.closeDocument(document);
  channelData_.dropDocument(document);
  protocolCalls_.dropDocument(document);
}

void Session::mainDocumentCommitted() {
  {
    std::lock_guard lock(mutex_);
    documents_.clear();
  }
  listeners_.closeAllDocuments();
  // Resources are not touched: they belong to the web view rather than a document, and stay until
  // closed or until end().
  channelData_.clear();
  protocolCalls_.clear();
}

std::optional<std::string> Session::documentOrigin(const shell::DocumentId& document) const {
  std::lock_guard lock(mutex_);
  const auto found = documents_.find(document);
  if (found == documents_.end()) return std::nullopt;
  return found->second.origin;
}

void Session::end() {
  // Only the first caller sees false and goes on. The flag is set before the clearing, so
  // webview() and documentCreated() already refuse meanwhile.
  if (ended_.exchange(true, std::memory_order_acq_rel)) return;
  {
    std::lock_guard lock(mutex_);
    webview_.reset();
    documents_.clear();
  }
  channelData_.clear();
  resources_.clear();
  listeners_.clear();
  protocolCalls_.clear();
}

}  // namespace selvaro::bridge
