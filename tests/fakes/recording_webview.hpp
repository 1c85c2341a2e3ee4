#pragma once

// A web view for logic tests: records every script handed to it, with the document it was meant
// for (empty for a script handed to the current document). Its page stands for one document,
// `documentOf(label)`, of the origin of `url`; tests stamp host-channel texts with that.

#include <string>
#include <utility>
#include <vector>

#include "shell/url.hpp"
#include "shell/webview.hpp"

namespace selvaro::testing {

// The document a fake web view's page stands for.
inline shell::DocumentId documentOf(const std::string& label) {
  return {"document-of-" + label};
}

// An address's origin as a frame reports it; "null" for one without an origin.
inline std::string originOf(const std::string& url) {
  const auto parsed = shell::parseAbsoluteUrl(url);
  return parsed && !parsed->host.empty() ? parsed->origin() : "null";
}

class RecordingWebView final : public shell::WebView {
 public:
  RecordingWebView(std::string label, shell::MainThread& main, std::string url = {})
      : shell::WebView(shell::Label{std::move(label)}, main), url(std::move(url)) {}
  ~RecordingWebView() override { markDestroyed(); }

  // The page's main document, as the web process announces it.
  shell::PageDocument document() const { return {documentOf(label().value), originOf(url), true}; }
  // A text posted by that document, stamped as the web process stamps it.
  shell::HostMessage stamped(std::string text) const {
    return {documentOf(label().value), originOf(url), std::move(text)};
  }

  std::vector<std::string> scripts;
  std::vector<shell::DocumentId> documents;  // one per script
  std::string url;                           // the page's address
  // When set, gets "eval:" and the script for each script, in order with the other fakes' calls.
  std::vector<std::string>* calls = nullptr;

 protected:
  void evalImpl(std::string script) override {
    if (calls) calls->push_back("eval:" + script);
    scripts.push_back(std::move(script));
    documents.emplace_back();
  }
  void evalInImpl(const shell::DocumentId& document, std::string script) override {
    if (calls) calls->push_back("eval:" + script);
    scripts.push_back(std::move(script));
    documents.push_back(document);
  }
};

}  // namespace selvaro::testing
