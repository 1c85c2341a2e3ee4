// The arguments of every command a page can call, through the real dispatch: the program's
// modules as it registers them, over fakes, with every call allowed (the access rules have a
// target of their own). Every call is answered exactly once.
//
// Input: a first line naming the command, then the call's body. The line is a registered name
// as written ("plugin:menu|new"), else its first byte picks one. A leading ">" sends the call
// over the host channel instead of the custom protocol, a leading "#" sends the body as raw
// bytes (application/octet-stream).
#include <string>

#include "bridge/limits.hpp"
#include "support/fuzz_host.hpp"
#include "support/fuzz_target.hpp"

namespace {

using selvaro::fuzz::require;

enum class Transport { ProtocolJson, ProtocolBytes, HostChannel };

std::string pickCommand(std::string_view line, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (name == line) return name;
  }
  const auto index = line.empty() ? 0 : static_cast<unsigned char>(line.front());
  return names[index % names.size()];
}

}  // namespace

SELVARO_FUZZ_TARGET(commands) {
  selvaro::fuzz::InputReader input(data, size);
  std::string_view line = input.until('\n');
  Transport transport = Transport::ProtocolJson;
  if (line.starts_with('>')) {
    transport = Transport::HostChannel;
    line.remove_prefix(1);
  } else if (line.starts_with('#')) {
    transport = Transport::ProtocolBytes;
    line.remove_prefix(1);
  }
  // Larger bodies are read on the bridge's reader thread; the fuzz host reads them at once.
  const std::string_view body =
      input.rest().substr(0, selvaro::bridge::limits::kInlineReadBytes - 256);

  selvaro::fuzz::FuzzHost host;
  const std::string command = pickCommand(line, host.commandNames());
  if (transport == Transport::HostChannel) {
    std::string text =
        "{\"__BRIDGE_INVOKE_KEY__\":\"" + std::string(selvaro::fuzz::kInvokeKey) +
        "\",\"cmd\":" + selvaro::fuzz::jsonString(command) +
        ",\"callback\":1,\"error\":2,\"payload\":" + std::string(body.empty() ? "{}" : body) +
        ",\"options\":{\"headers\":{}}}";
    host.bridge().handleFallbackMessage(host.label(), host.stamped(std::move(text)));
    require(!host.view().scripts.empty(), "a call was left without an answer", command);
    return 0;
  }
  auto responder = std::make_shared<selvaro::fuzz::RecordingResponder>();
  host.bridge().handleProtocolRequest(
      host.label(),
      host.request(
          command,
          transport == Transport::ProtocolBytes ? "application/octet-stream" : "application/json",
          std::vector<std::uint8_t>(body.begin(), body.end())),
      responder);
  require(responder->answers.size() == 1, "a call was not answered exactly once", command);
  return 0;
}
