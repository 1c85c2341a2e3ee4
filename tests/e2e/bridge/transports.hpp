#pragma once

// The two ways a page's calls reach the host, as the bridge's end-to-end tests take them: a page
// served plainly talks over the custom protocol; the same page under a policy that blocks the
// bridge scheme talks over the host channel.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/http_server.hpp"

namespace selvaro::testing {

struct Transport {
  const char* name;
  const char* path;  // where the server has the page for this transport

  bool hostChannel() const { return std::string(path) == "/blocked"; }
};

inline const std::pair<std::string, std::string> kBlockScheme{"Content-Security-Policy",
                                                              "default-src 'self' 'unsafe-inline'"};

// Serves `html` at each transport's path.
inline void servePerTransport(HttpServer& server, const std::string& html) {
  server.page("/", html);
  server.page("/blocked", html, {kBlockScheme});
}

inline auto eachTransport() {
  return ::testing::Values(Transport{"custom protocol", "/"},
                           Transport{"host channel", "/blocked"});
}

inline std::string transportName(const ::testing::TestParamInfo<Transport>& info) {
  return info.param.hostChannel() ? "HostChannel" : "CustomProtocol";
}

}  // namespace selvaro::testing
