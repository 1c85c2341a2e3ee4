// A custom-protocol request as the web view hands it over: method, address, headers and body,
// through Bridge::handleProtocolRequest into the program's modules. Each request is answered
// exactly once, unless it carries a wrong key (dropped by design); the head and body steps on
// their own agree with the full path.
//
// Input: "<method>\n<uri>\n" then "<name>:<value>\n" header lines up to an empty line, then the
// body. A header line "@unread" marks the body as not read (over a limit).
#include <string>

#include "bridge/limits.hpp"
#include "bridge/request.hpp"
#include "support/fuzz_host.hpp"
#include "support/fuzz_target.hpp"

namespace {

using selvaro::fuzz::require;

selvaro::shell::ProtocolRequest readRequest(selvaro::fuzz::InputReader& input) {
  selvaro::shell::ProtocolRequest request;
  request.method = std::string(input.until('\n'));
  request.uri = std::string(input.until('\n'));
  while (!input.empty()) {
    const std::string_view line = input.until('\n');
    if (line.empty()) break;
    if (line == "@unread") {
      request.unreadBody = "the request body is larger than 67108864 bytes";
      continue;
    }
    const auto colon = line.find(':');
    request.headers.add(std::string(line.substr(0, colon)),
                        colon == std::string_view::npos ? "" : std::string(line.substr(colon + 1)));
  }
  // Larger bodies are read on the bridge's reader thread; the fuzz host reads them at once.
  const std::string_view body = input.rest().substr(0, selvaro::bridge::limits::kInlineReadBytes);
  if (!request.unreadBody) request.body.assign(body.begin(), body.end());
  return request;
}

}  // namespace

SELVARO_FUZZ_TARGET(protocol_request) {
  selvaro::fuzz::InputReader input(data, size);
  const auto request = readRequest(input);

  // The two steps as the bridge runs them, and both at once.
  const auto head = selvaro::bridge::parseProtocolHead(request);
  const auto whole = selvaro::bridge::parseProtocolRequest(request);
  if (!head) {
    require(!whole && whole.error().message == head.error().message,
            "the head refused what the whole reading did not");
  } else {
    const auto body = selvaro::bridge::readProtocolBody(*head, request);
    require(body.has_value() == whole.has_value(), "the body step and the whole reading differ");
    if (body) {
      require(body->command == head->command && body->invokeKey == head->invokeKey &&
                  body->callback == head->callback && body->error == head->error,
              "the body step changed what the head read");
    }
  }

  const selvaro::fuzz::HostLease lease;
  selvaro::fuzz::FuzzHost& host = *lease;
  auto responder = host.responder();
  host.bridge().handleProtocolRequest(host.label(), request, responder);
  const bool dropped =
      request.method == "POST" && head && head->invokeKey != selvaro::fuzz::kInvokeKey;
  if (dropped) {
    require(responder->answers.empty(), "answered a request with a wrong key");
  } else {
    require(responder->answers.size() == 1, "a request was not answered exactly once",
            std::to_string(responder->answers.size()) + " answers");
  }
  return 0;
}
