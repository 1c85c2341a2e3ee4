// Event names and targets from pages: the name rule (a valid name is safe between single
// quotes in a script), the target reader and its round trip, and who a target's emit reaches,
// against the rules of docs/bridge-commands.md written out once more here.
//
// Input: "<event name>\n<target JSON>\n<listener target JSON>".
#include <string>

#include "bridge/events.hpp"
#include "bridge/page_json.hpp"
#include "support/fuzz_target.hpp"

namespace {

using Kind = selvaro::bridge::EventTarget::Kind;

bool isLabelled(Kind kind) {
  return kind == Kind::Window || kind == Kind::Webview || kind == Kind::WebviewWindow;
}

// emit_to with Any reaches everyone; with AnyLabel L, listeners of Any or of a window, web view
// or window-with-web-view of L (not those of AnyLabel L); with another target, listeners of Any
// or of exactly that target.
bool emitToReaches(const selvaro::bridge::EventTarget& emitted,
                   const selvaro::bridge::EventTarget& listener) {
  if (emitted.kind == Kind::Any || listener.kind == Kind::Any) return true;
  if (emitted.kind == Kind::AnyLabel) {
    return isLabelled(listener.kind) && listener.label == emitted.label;
  }
  return listener == emitted;
}

// A window's own happenings: listeners of Any, or of Window or WebviewWindow of its label.
bool windowEventReaches(const std::string& window, const selvaro::bridge::EventTarget& listener) {
  return listener.kind == Kind::Any ||
         ((listener.kind == Kind::Window || listener.kind == Kind::WebviewWindow) &&
          listener.label == window);
}

}  // namespace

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
    require(bridge::Recipients::forTarget(*emitted).reaches(*listening) ==
                emitToReaches(*emitted, *listening),
            "emit_to reached other listeners than its rule chooses");
    require(bridge::Recipients::window(emitted->label).reaches(*listening) ==
                windowEventReaches(emitted->label, *listening),
            "a window's event reached other listeners than its rule chooses");
    require(bridge::Recipients::all().reaches(*listening), "emit missed a listener");
  }
  return 0;
}
