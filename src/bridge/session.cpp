#include "bridge/session.hpp"

namespace selvaro::bridge {

void Session::attach(std::weak_ptr<shell::WebView> webview) {
  std::lock_guard lock(mutex_);
  webview_ = std::move(webview);
}

std::shared_ptr<shell::WebView> Session::webview() const {
  if (ended()) return nullptr;
  std::lock_guard lock(mutex_);
  return webview_.lock();
}

shell::Result<> Session::evaluate(std::string script) const {
  auto view = webview();
  if (!view) return shell::fail("failed to acquire webview reference");
  view->eval(std::move(script));
  return {};
}

std::string Session::currentUrl() const {
  auto view = webview();
  return view ? view->currentUrl() : std::string();
}

void Session::end() {
  if (ended_.exchange(true, std::memory_order_acq_rel)) return;
  {
    std::lock_guard lock(mutex_);
    webview_.reset();
  }
  channelData_.clear();
  resources_.clear();
  listeners_.clear();
}

}  // namespace selvaro::bridge
