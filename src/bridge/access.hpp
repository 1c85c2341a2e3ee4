#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "shell/label.hpp"
#include "shell/url.hpp"

namespace selvaro::bridge {

// Where a call came from: one of the application's own pages, or a remote page.
class CallOrigin {
 public:
  static CallOrigin local() { return CallOrigin(std::nullopt); }
  static CallOrigin remote(shell::Url url) { return CallOrigin(std::move(url)); }

  bool isLocal() const { return !url_.has_value(); }
  // The page address of a remote origin; nullptr for a local one.
  const shell::Url* remoteUrl() const { return url_ ? &*url_ : nullptr; }

 private:
  explicit CallOrigin(std::optional<shell::Url> url) : url_(std::move(url)) {}
  std::optional<shell::Url> url_;
};

// The allow-list as the bridge asks it. Called on the main thread, once per checked call.
class AccessCheck {
 public:
  virtual ~AccessCheck() = default;
  virtual bool allows(std::string_view command, const shell::Label& window,
                      const shell::Label& webview, const CallOrigin& origin) = 0;
  // True when the rules also cover the program's own (bare-name) commands.
  virtual bool coversAppCommands() const { return false; }
};

}  // namespace selvaro::bridge
