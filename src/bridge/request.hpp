#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/invocation.hpp"
#include "shell/protocol.hpp"
#include "shell/result.hpp"
#include "shell/url.hpp"

namespace selvaro::bridge {

// One page call as the host sees it, from either transport.
struct BridgeRequest {
  std::string command;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  shell::Url origin;
  RequestBody body;
  shell::Headers headers;
  std::string invokeKey;
};

// Reads a custom-protocol POST in the fixed order of checks; the error text is the body of
// the 500 answer.
shell::Result<BridgeRequest> parseProtocolRequest(shell::ProtocolRequest request);

// A call that arrived over the host message channel. The origin is not part of the text: the
// transport takes it from the web view.
struct FallbackMessage {
  BridgeRequest request;
  bool customProtocolIpcBlocked = false;
};
shell::Result<FallbackMessage> parseFallbackMessage(std::string_view text);

}  // namespace selvaro::bridge
