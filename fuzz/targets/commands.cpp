// The arguments of every command a page can call, through the real dispatch: the program's
// modules as it registers them, over fakes, with every call allowed (the access rules have a
// target of their own). Every call is answered exactly once.
//
// Input: up to eight calls, separated by a byte 0x1E. Each call is a first line naming the
// command, then its body. The line is a registered name as written ("plugin:menu|new"), else
// its first byte picks one. A leading ">" sends the call over the host channel instead of the
// custom protocol, a leading "#" sends the body as raw bytes (application/octet-stream). In a
// body, "@0" to "@7" stand for the rid the answer of that earlier call carried (rids come from
// one counter of the run, so a page learns them only from answers).
#include <array>
#include <optional>
#include <string>

#include "bridge/limits.hpp"
#include "bridge/page_json.hpp"
#include "support/fuzz_host.hpp"
#include "support/fuzz_target.hpp"

namespace {

using selvaro::bridge::Json;
using selvaro::fuzz::require;

constexpr std::size_t kMaxCalls = 8;

enum class Transport { ProtocolJson, ProtocolBytes, HostChannel };

std::string pickCommand(std::string_view line, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (name == line) return name;
  }
  const auto index = line.empty() ? 0 : static_cast<unsigned char>(line.front());
  return names[index % names.size()];
}

// The rid an answer carries: {"rid": n, …} or a bare number.
std::optional<std::uint64_t> ridOf(const selvaro::shell::ProtocolResponse& answer) {
  const std::string_view text(reinterpret_cast<const char*>(answer.body.data()),
                              answer.body.size());
  const auto json = selvaro::bridge::parsePageJson(text);
  if (!json) return std::nullopt;
  const Json* rid = &*json;
  if (json->is_object()) {
    const auto found = json->find("rid");
    if (found == json->end()) return std::nullopt;
    rid = &*found;
  }
  if (!rid->is_number_unsigned()) return std::nullopt;
  return rid->get<std::uint64_t>();
}

// The answers of the earlier calls over the custom protocol; those of the host channel are
// scripts, which carry no rid the target reads.
using Answers = std::array<const selvaro::shell::ProtocolResponse*, kMaxCalls>;

// The body with every "@<n>" of an earlier call's rid written in (0 when it has none). An
// answer is read only when a body names it: most never are.
std::string withRids(std::string_view body, const Answers& answers) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '@' && i + 1 < body.size() && body[i + 1] >= '0' &&
        body[i + 1] < '0' + static_cast<int>(kMaxCalls)) {
      const auto* answer = answers[static_cast<std::size_t>(body[i + 1] - '0')];
      out += std::to_string(answer == nullptr ? 0 : ridOf(*answer).value_or(0));
      ++i;
    } else {
      out += body[i];
    }
  }
  return out;
}

}  // namespace

SELVARO_FUZZ_TARGET(commands) {
  selvaro::fuzz::InputReader input(data, size);
  const selvaro::fuzz::HostLease lease;
  selvaro::fuzz::FuzzHost& host = *lease;
  Answers answers{};
  for (std::size_t call = 0; call < kMaxCalls && !input.empty(); ++call) {
    selvaro::fuzz::InputReader record = [&] {
      const std::string_view text = input.until('\x1e');
      return selvaro::fuzz::InputReader(reinterpret_cast<const std::uint8_t*>(text.data()),
                                        text.size());
    }();
    std::string_view line = record.until('\n');
    Transport transport = Transport::ProtocolJson;
    if (line.starts_with('>')) {
      transport = Transport::HostChannel;
      line.remove_prefix(1);
    } else if (line.starts_with('#')) {
      transport = Transport::ProtocolBytes;
      line.remove_prefix(1);
    }
    // Larger bodies are read on the bridge's reader thread; the fuzz host reads them at once.
    const std::string body =
        withRids(record.rest(), answers).substr(0, selvaro::bridge::limits::kInlineReadBytes - 256);
    const std::string command = pickCommand(line, host.commandNames());

    if (transport == Transport::HostChannel) {
      const std::size_t before = host.view().scripts.size();
      std::string text =
          "{\"__BRIDGE_INVOKE_KEY__\":\"" + std::string(selvaro::fuzz::kInvokeKey) +
          "\",\"cmd\":" + selvaro::fuzz::jsonString(command) +
          ",\"callback\":1,\"error\":2,\"payload\":" + (body.empty() ? std::string("{}") : body) +
          ",\"options\":{\"headers\":{}}}";
      host.bridge().handleFallbackMessage(host.label(), host.stamped(std::move(text)));
      require(host.view().scripts.size() > before, "a call was left without an answer", command);
      continue;
    }
    auto responder = host.responder();
    host.bridge().handleProtocolRequest(
        host.label(),
        host.request(
            command,
            transport == Transport::ProtocolBytes ? "application/octet-stream" : "application/json",
            std::vector<std::uint8_t>(body.begin(), body.end())),
        responder);
    require(responder->answers.size() == 1, "a call was not answered exactly once", command);
    answers[call] = &responder->answers.front();
  }
  return 0;
}
