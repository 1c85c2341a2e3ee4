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
  const bool windows = config.os == shell::OsFamily::Windows;
  const bool secure = page.scheme == "https";
  const std::string_view assetScheme = windows ? (secure ? "https" : "http") : "bridge";
  const std::string_view assetHost = windows ? "bridge.localhost" : "localhost";
  if (page.scheme == assetScheme && page.host == assetHost) return CallOrigin::local();

  // Without a base address the host's own origin stands in, which the test above covers.
  if (config.frontendUrl && isHierarchical(*config.frontendUrl) &&
      page.sameOrigin(*config.frontendUrl)) {
    return CallOrigin::local();
  }

  if (windows) {
    const auto dot = page.host.find('.');
    const std::string_view label =
        dot == std::string::npos ? std::string_view() : std::string_view(page.host).substr(0, dot);
    if (page.scheme == assetScheme && isRegisteredScheme(config, label)) return CallOrigin::local();
  } else if (page.host == "localhost" && isRegisteredScheme(config, page.scheme)) {
    return CallOrigin::local();
  }
  return CallOrigin::remote(page);
}

}  // namespace selvaro::bridge
