#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/listeners.hpp"
#include "bridge/session_directory.hpp"
#include "bridge/wire.hpp"
#include "shell/label.hpp"

namespace selvaro::bridge {

class Session;

// The reason given when an event name breaks the rule.
inline constexpr std::string_view kEventNameRule =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Unicode letters and digits, "-", "/", ":" and "_"; the empty name is valid. Such a name is
// safe between single quotes in a script.
bool isValidEventName(std::string_view name);

// An event name that satisfies the rule.
struct EventName {
  std::string value;
};

// {kind: "Any"|"AnyLabel"|"App"|"Window"|"Webview"|"WebviewWindow", label?: string}; the
// error is the JSON reader's message.
std::expected<EventTarget, std::string> parseEventTarget(const Json& value);
Json toJson(const EventTarget& target);

// Which listeners an event reaches.
class Recipients {
 public:
  // Every listener of the name (emit without a target, or the target Any).
  static Recipients all() { return Recipients(Rule::All, {}); }
  // Any, or a window, web view or window-with-web-view of the label.
  static Recipients anyLabel(std::string label) { return Recipients(Rule::AnyLabel, {{}, label}); }
  // Any, or exactly this target.
  static Recipients exactly(EventTarget target) {
    return Recipients(Rule::Exact, std::move(target));
  }
  // A window's own happenings: Any, or Window or WebviewWindow of the window's label.
  static Recipients window(std::string label) { return Recipients(Rule::Window, {{}, label}); }
  // The emit_to rule for a target.
  static Recipients forTarget(EventTarget target);

  bool reaches(const EventTarget& listener) const;

 private:
  enum class Rule { All, AnyLabel, Exact, Window };
  Recipients(Rule rule, EventTarget target) : rule_(rule), target_(std::move(target)) {}
  Rule rule_;
  EventTarget target_;
};

// The listener ids of the whole run, from 0.
std::uint32_t nextListenerId();

// Evaluates one delivery script in every web view that has listeners of the event among the
// recipients, with the ids chosen there; a web view where none is chosen sees nothing.
void deliverEvent(const SessionDirectory& sessions, std::string_view event, const Json& payload,
                  const Recipients& recipients);

}  // namespace selvaro::bridge
