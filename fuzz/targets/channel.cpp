// Channel ids and headers: the "__CHANNEL__:<id>" argument, callback and data ids, header text,
// and the channel fetch command with a page-chosen Bridge-Channel-Id. A fetch takes only what
// was stored under exactly that id, once.
//
// Input: "<channel argument>\n<callback id>\n<header value>\n<Bridge-Channel-Id value>\n". The
// id "@" stands for the id of a payload that was really stored.
#include <string>

#include "bridge/channel.hpp"
#include "bridge/names.hpp"
#include "bridge/wire.hpp"
#include "support/fuzz_host.hpp"
#include "support/fuzz_target.hpp"

namespace {

using selvaro::fuzz::require;

bool isDigits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

SELVARO_FUZZ_TARGET(channel) {
  namespace bridge = selvaro::bridge;
  selvaro::fuzz::InputReader input(data, size);
  const std::string_view argument = input.until('\n');
  const std::string_view callback = input.until('\n');
  const std::string_view header = input.until('\n');
  const std::string_view fetchId = input.until('\n');

  if (const auto id = bridge::parseChannelArgument(argument)) {
    require(argument.starts_with("__CHANNEL__:"), "took a channel without its prefix");
  }
  if (const auto id = bridge::parseCallbackId(callback)) {
    std::string_view digits = callback;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    require(isDigits(digits), "took an id that is not digits");
    require(std::stoull(std::string(digits)) == *id, "read another id than written");
  }
  require(
      bridge::isHeaderText(header) ==
          std::ranges::all_of(header, [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7F); }),
      "header text rule");

  const selvaro::fuzz::HostLease lease;
  selvaro::fuzz::FuzzHost& host = *lease;
  auto& store = host.session().channelData();
  const auto stored =
      store.insert(bridge::ChannelPayload::jsonText("{\"stored\":true}"), host.document().id);
  require(stored.has_value(), "storing a payload failed");
  require(bridge::isChannelDataId(*stored), "the store made an id it does not accept");
  const std::string id = fetchId == "@" ? *stored : std::string(fetchId);

  auto request = host.request(bridge::kChannelFetchCommand, "application/json", {});
  request.headers.add(std::string(bridge::kChannelIdHeader), id);
  auto responder = host.responder();
  host.bridge().handleProtocolRequest(host.label(), request, responder);
  require(responder->answers.size() == 1, "a fetch was not answered exactly once");
  const bool found = responder->answers.front().headers.get("Bridge-Response") == "ok";
  require(found == (id == *stored), "a fetch found data under another id", id);
  require(store.size() == (found ? 0 : 1), "a fetch kept what it answered with");
  return 0;
}
