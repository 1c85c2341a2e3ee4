#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// One permission to call one command: for local pages, or for remote pages whose address the
// pattern matches; in windows or web views whose labels match one of the patterns.
struct CommandGrant {
  std::optional<std::string> remoteUrlPattern;  // absent: a local grant
  std::vector<std::string> windowPatterns;
  std::vector<std::string> webviewPatterns;
  std::optional<std::uint64_t> scope;

  friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

// The grants a call was let through with; they travel with the call to its command.
using Grants = std::vector<CommandGrant>;

// Who is calling, as the access rules see it.
struct CallSite {
  std::string_view command;  // the full key as sent
  const shell::Label& window;
  const shell::Label& webview;
  const CallOrigin& origin;
};

// The allow-list as the bridge asks it. Thread contract: called on the main thread, once per
// checked call; an implementation guards its own rules.
class AccessCheck {
 public:
  virtual ~AccessCheck() = default;
  // The matching grants, or nullopt when the call is refused.
  virtual std::optional<Grants> resolve(const CallSite& site) = 0;
  // True when the rules also cover the program's own (bare-name) commands.
  virtual bool coversAppCommands() const { return false; }
};

}  // namespace selvaro::bridge
