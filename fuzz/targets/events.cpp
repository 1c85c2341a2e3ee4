// Event names and targets from pages: the name rule (a valid name is safe between single
// quotes in a script), the target reader and its round trip, and who a target's emit reaches.
//
// Input: "<event name>\n<target JSON>\n<listener target JSON>".
#include <string>

#include "bridge/events.hpp"
#include "bridge/page_json.hpp"
#include "support/fuzz_target.hpp"

SELVARO_FUZZ_TARGET(events) {
  namespace bridge = selvaro::bridge;
  using selvaro::fuzz::require;
  selvaro::fuzz::InputReader input(data, size);
  const std::string_view name = input.until('\n');
  const std::string_view target = input.until('\n');
  const std::string_view listener = input.rest();

  if (bridge::isValidEventName(name)) {
    require(name.find_first_of("'\\\"\n\r\t <>`$") == std::string_view::npos,
            "a valid event name holds a character unsafe in a script", name);
  }
  const auto read = [](std::string_view text) -> std::optional<bridge::EventTarget> {
    const auto json = bridge::parsePageJson(text);
    if (!json) return std::nullopt;
    auto parsed = bridge::parseEventTarget(*json);
    if (!parsed) return std::nullopt;
    const auto again = bridge::parseEventTarget(bridge::toJson(*parsed));
    require(again.has_value() && *again == *parsed, "an event target does not read back");
    return *parsed;
  };
  const auto emitted = read(target);
  const auto listening = read(listener);
  if (emitted && listening) {
    const auto recipients = bridge::Recipients::forTarget(*emitted);
    if (*emitted == *listening) require(recipients.reaches(*listening), "a target missed itself");
    (void)bridge::Recipients::exactly(*emitted).reaches(*listening);
    (void)bridge::Recipients::anyLabel(emitted->label).reaches(*listening);
    (void)bridge::Recipients::window(emitted->label).reaches(*listening);
  }
  return 0;
}
