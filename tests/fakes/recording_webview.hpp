#pragma once

// A web view for logic tests: records every script handed to it and reports a settable address.

#include <string>
#include <vector>

#include "shell/webview.hpp"

namespace selvaro::testing {

class RecordingWebView final : public shell::WebView {
 public:
  RecordingWebView(std::string label, shell::MainThread& main, std::string url)
      : shell::WebView(shell::Label{std::move(label)}, main), url(std::move(url)) {}
  ~RecordingWebView() override { markDestroyed(); }

  std::vector<std::string> scripts;
  std::string url;

 protected:
  void evalImpl(std::string script) override { scripts.push_back(std::move(script)); }
  std::string currentUrlImpl() const override { return url; }
};

}  // namespace selvaro::testing
