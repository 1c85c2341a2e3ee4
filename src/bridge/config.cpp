#include "bridge/config.hpp"

#include <algorithm>

namespace selvaro::bridge {
namespace {

bool isRegisteredScheme(const BridgeConfig& config, std::string_view name) {
  return !name.empty() &&
         std::ranges::find(config.customSchemes, name) != config.customSchemes.end();
}

// The character after the scheme's colon is "/".
bool isHierarchical(const shell::Url& url) {
  const auto colon = url.text.find(':');
  return colon != std::string::npos && colon + 1 < url.text.size() && url.text[colon + 1] == '/';
}

}  // namespace

shell::Url BridgeConfig::assetOrigin(bool secure) const {
  shell::Url url;
  if (os == shell::OsFamily::Windows) {
    url.scheme = secure ? "https" : "http";
    url.host = "bridge.localhost";
  } else {
    url.scheme = "bridge";
    url.host = "localhost";
  }
  url.text = url.scheme + "://" + url.host;
  return url;
}

std::string BridgeConfig::customProtocolOrigin(std::string_view scheme) const {
  if (os == shell::OsFamily::Windows) {
    return std::string(useHttpsScheme ? "https://" : "http://") + std::string(scheme) +
           ".localhost";
  }
  return std::string(scheme) + "://localhost";
}

CallOrigin classifyOrigin(const BridgeConfig& config, const shell::Url& page) {
  const shell::Url asset = config.assetOrigin(page.scheme == "https");
  if (page.scheme == asset.scheme && page.host == asset.host) return CallOrigin::local();

  // Without a base address the host's own origin stands in, which the test above covers.
  if (config.frontendUrl && isHierarchical(*config.frontendUrl) &&
      page.sameOrigin(*config.frontendUrl)) {
    return CallOrigin::local();
  }

  // Only the exact address form under which the web view serves a registered protocol counts:
  // a host that merely begins with "ipc." is somebody else's.
  if (config.os == shell::OsFamily::Windows) {
    constexpr std::string_view kSuffix = ".localhost";
    const std::string_view host = page.host;
    if (page.scheme == asset.scheme && host.ends_with(kSuffix) &&
        isRegisteredScheme(config, host.substr(0, host.size() - kSuffix.size()))) {
      return CallOrigin::local();
    }
  } else if (page.host == "localhost" && isRegisteredScheme(config, page.scheme)) {
    return CallOrigin::local();
  }
  return CallOrigin::remote(page);
}

}  // namespace selvaro::bridge
