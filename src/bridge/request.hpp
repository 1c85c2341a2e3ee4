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

// A custom-protocol POST read as far as its headers go: enough to check the key before the
// body is read at all.
struct ProtocolHead {
  enum class Body { Bytes, Json, Other };
  std::string command;
  Body body = Body::Bytes;
  std::string mediaType;  // as sent, for a body of another media type
  std::string invokeKey;
  shell::Url origin;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
};

// The header steps of a custom-protocol POST, in their fixed order; the error text is the body
// of the 500 answer.
shell::Result<ProtocolHead> parseProtocolHead(const shell::ProtocolRequest& request);
// The body step: the request as the call path takes it. May run on any thread.
shell::Result<BridgeRequest> readProtocolBody(ProtocolHead head, shell::ProtocolRequest request);
// Both, one after the other.
shell::Result<BridgeRequest> parseProtocolRequest(shell::ProtocolRequest request);

// A call that arrived over the host message channel. The origin is not part of the text: the
// transport takes it from the web view.
struct FallbackMessage {
  BridgeRequest request;
  bool customProtocolIpcBlocked = false;
};
shell::Result<FallbackMessage> parseFallbackMessage(std::string_view text);

}  // namespace selvaro::bridge
