#include "modules/event.hpp"

#include "bridge/events.hpp"
#include "bridge/scripts/page_scripts.hpp"

namespace selvaro::bridge {

// Event names are checked where they are read, so every command gives the same reason.
template <>
struct ArgTraits<EventName> {
  static std::expected<EventName, std::string> read(const Json& value, const Invocation&) {
    if (!value.is_string()) {
      return std::unexpected("invalid type: " + std::string(value.type_name()) +
                             ", expected a string");
    }
    if (!isValidEventName(value.get_ref<const std::string&>())) {
      return std::unexpected(std::string(kEventNameRule));
    }
    return EventName{value.get<std::string>()};
  }
};

template <>
struct ArgTraits<EventTarget> {
  static std::expected<EventTarget, std::string> read(const Json& value, const Invocation&) {
    return parseEventTarget(value);
  }
};

}  // namespace selvaro::bridge

namespace selvaro::modules {
namespace {

using bridge::CommandContext;
using bridge::EventName;
using bridge::EventTarget;
using bridge::Invocation;
using bridge::Json;
using bridge::Optional;
using bridge::Required;

void listen(CommandContext& context, Invocation& call, EventName event, EventTarget target,
            std::uint32_t handler) {
  const std::uint32_t id = bridge::nextListenerId();
  // The calling document learns of the listener before the host sends it anything.
  auto recorded = context.evaluate(
      bridge::scripts::listenScript(event.value, id, bridge::toJson(target), handler));
  if (!recorded) return call.rejectMessage(recorded.error().message);
  const auto outcome =
      context.session().listeners().add(event.value, {id, std::move(target), context.document()});
  switch (outcome) {
    case bridge::ListenOutcome::Added:
    // A listen still running when its document was replaced is not added, but still answered.
    case bridge::ListenOutcome::DocumentGone:
      return call.resolve(id);
    case bridge::ListenOutcome::TooMany:
      return call.rejectMessage(bridge::tooManyListenersMessage());
  }
}

}  // namespace

bridge::Module eventModule() {
  bridge::Module module("event");
  module.withScript(bridge::scripts::eventModuleScript());
  module.async("listen", &listen, Required<EventName>{"event"}, Required<EventTarget>{"target"},
               Required<std::uint32_t>{"handler"});
  module.async(
      "unlisten",
      [](CommandContext& context, Invocation& call, EventName event, std::uint32_t id) {
        // An id that is not there changes nothing.
        (void)context.session().listeners().remove(event.value, id);
        call.resolve(nullptr);
      },
      Required<EventName>{"event"}, Required<std::uint32_t>{"eventId"});
  module.async(
      "emit",
      [](CommandContext& context, Invocation& call, EventName event, std::optional<Json> payload) {
        bridge::deliverEvent(context.sessions(), event.value, payload.value_or(Json()),
                             bridge::Recipients::all());
        call.resolve(nullptr);
      },
      Required<EventName>{"event"}, Optional<Json>{"payload"});
  module.async(
      "emit_to",
      [](CommandContext& context, Invocation& call, EventTarget target, EventName event,
         std::optional<Json> payload) {
        bridge::deliverEvent(context.sessions(), event.value, payload.value_or(Json()),
                             bridge::Recipients::forTarget(std::move(target)));
        call.resolve(nullptr);
      },
      Required<EventTarget>{"target"}, Required<EventName>{"event"}, Optional<Json>{"payload"});
  return module;
}

}  // namespace selvaro::modules
