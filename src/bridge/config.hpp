#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge/access.hpp"
#include "shell/platform.hpp"
#include "shell/url.hpp"

namespace selvaro::bridge {

struct BridgeConfig {
  // The application's base address; when empty, the host's own page origin stands in.
  std::optional<shell::Url> frontendUrl;
  // Whose web view addresses the host: Windows serves custom schemes as
  // http://<scheme>.localhost, Linux as <scheme>://localhost.
  shell::OsFamily os = shell::OsFamily::Linux;
  // The window's https-scheme setting: which scheme the page uses to reach custom protocols.
  bool useHttpsScheme = false;
  // Custom URI-scheme protocols registered with the web view.
  std::vector<std::string> customSchemes{"ipc"};

  // The host's own page origin: http(s)://bridge.localhost on Windows (https when the page's
  // scheme is https), bridge://localhost on Linux.
  shell::Url assetOrigin(bool secure) const;
  // The origin a custom protocol's pages have, e.g. http://ipc.localhost or ipc://localhost.
  std::string customProtocolOrigin(std::string_view scheme) const;
};

// Local when the page is the host's own origin, shares scheme, host and port with the base
// address, or is a page of a registered custom protocol at exactly the address the web view
// serves it under (http(s)://<scheme>.localhost on Windows, <scheme>://localhost on Linux);
// otherwise remote with its address.
CallOrigin classifyOrigin(const BridgeConfig& config, const shell::Url& page);

}  // namespace selvaro::bridge
