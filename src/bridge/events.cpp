/*
 * Decides which page listeners an event reaches and hands the event to them as scripts. A target
 * sent as JSON is parsed into a kind and an optional label, which Recipients turns into a matching
 * rule. Delivery then walks the sessions, tests each listener of the event against that rule,
 * groups the chosen ids by document and evaluates one script in each such document. The only state
 * kept here is the counter behind the listener ids.
 */
#include "bridge/events.hpp"

#include <algorithm>
#include <iterator>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "bridge/scripts/page_scripts.hpp"
#include "bridge/session.hpp"

namespace selvaro::bridge {
namespace {

std::atomic<std::uint32_t> listenerIds{0};

// Letters and digits in the Unicode sense: alphabetic, or any kind of number.
bool isAlphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Read in both directions: parsing looks up the kind by name, writing looks up the name by kind. A
// kind without a row would be refused on reading and written without its `kind` field.
constexpr std::pair<std::string_view, EventTarget::Kind> kKinds[] = {
    {"Any", EventTarget::Kind::Any},         {"AnyLabel", EventTarget::Kind::AnyLabel},
    {"App", EventTarget::Kind::App},         {"Window", EventTarget::Kind::Window},
    {"Webview", EventTarget::Kind::Webview}, {"WebviewWindow", EventTarget::Kind::WebviewWindow},
};

// Decides both whether parsing demands a `label` and whether writing emits one, so the two stay in
// step.
bool hasLabel(EventTarget::Kind kind) {
  return kind != EventTarget::Kind::Any && kind != EventTarget::Kind::App;
}

}  // namespace

bool isValidEventName(std::string_view name) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    // Moves i past the whole code point, however many bytes it takes, and sets c negative on a
    // malformed sequence.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;  // not UTF-8
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (!isAlphanumeric(c)) return false;
  }
  return true;
}

std::expected<EventTarget, std::string> parseEventTarget(const Json& value) {
  if (!value.is_object()) {
    return std::unexpected("invalid type: " + std::string(value.type_name()) +
                           ", expected an object with a `kind`");
  }
  const auto kind = value.find("kind");
  if (kind == value.end()) return std::unexpected(std::string("missing field `kind`"));
  if (!kind->is_string()) {
    return std::unexpected("invalid type: " + std::string(kind->type_name()) +
                           " for `kind`, expected a string");
  }
  EventTarget target;
  bool known = false;
  for (const auto& [name, k] : kKinds) {
    if (name == kind->get_ref<const std::string&>()) {
      target.kind = k;
      known = true;
    }
  }
  if (!known) {
    return std::unexpected("unknown variant `" + kind->get<std::string>() +
                           "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
                           "`WebviewWindow`");
  }
  // For Any and App a `label` in the input is ignored, not refused.
  if (!hasLabel(target.kind)) return target;
  const auto label = value.find("label");
  if (label == value.end()) return std::unexpected(std::string("missing field `label`"));
  if (!label->is_string()) {
    return std::unexpected("invalid type: " + std::string(label->type_name()) +
                           " for `label`, expected a string");
  }
  target.label = label->get<std::string>();
  return target;
}

Json toJson(const EventTarget& target) {
  Json out = Json::object();
  for (const auto& [name, kind] : kKinds) {
    if (kind == target.kind) out["kind"] = name;
  }
  if (hasLabel(target.kind)) out["label"] = target.label;
  return out;
}

Recipients Recipients::forTarget(EventTarget target) {
  switch (target.kind) {
    case EventTarget::Kind::Any:
      return all();
    case EventTarget::Kind::AnyLabel:
      return anyLabel(std::move(target.label));
    default:
      return exactly(std::move(target));
  }
}

// A listener of kind Any hears the event under every rule. Otherwise, with the label "main", the
// Window rule reaches Window and WebviewWindow listeners of "main" but not a Webview one, which
// AnyLabel would also reach.
bool Recipients::reaches(const EventTarget& listener) const {
  using Kind = EventTarget::Kind;
  if (rule_ == Rule::All || listener.kind == Kind::Any) return true;
  switch (rule_) {
    case Rule::AnyLabel:
      return (listener.kind == Kind::Window || listener.kind == Kind::Webview ||
              listener.kind == Kind::WebviewWindow) &&
             listener.label == target_.label;
    case Rule::Window:
      return (listener.kind == Kind::Window || listener.kind == Kind::WebviewWindow) &&
             listener.label == target_.label;
    case Rule::Exact:
      return listener == target_;
    case Rule::All:
      break;
  }
  return true;
}

std::uint32_t nextListenerId() {
  // Returns the value before the addition, so the first id is 0. Relaxed order is enough because
  // the counter guards no other data; it wraps to 0 after 2^32 ids.
  return listenerIds.fetch_add(1, std::memory_order_relaxed);
}

void deliverEvent(const SessionDirectory& sessions, std::string_view event, const Json& payload,
                  const Recipients& recipients) {
  // Built once, since every document receives the same payload text.
  const std::string payloadJson = literalValue(dumpJson(payload));
  for (const auto& session : sessions.sessions()) {
    session->listeners().visit(event, [&](std::span<const EventListener> listeners) {
      // One script per document, with the ids chosen there, in subscription order.
      std::vector<std::pair<const shell::DocumentId*, std::vector<std::uint32_t>>> byDocument;
      // Listeners 4 and 7 in one document and 5 in another give the groups [4, 7] and [5]. The
      // groups point at document ids inside the listeners, so they are used up before the visit
      // returns.
      for (const auto& listener : listeners) {
        if (!recipients.reaches(listener.target)) continue;
        auto found = std::ranges::find_if(
            byDocument, [&](const auto& entry) { return *entry.first == listener.document; });
        if (found == byDocument.end()) {
          byDocument.emplace_back(&listener.document, std::vector<std::uint32_t>{});
          // The insertion may have moved the vector's storage, so the iterator is taken afresh.
          found = std::prev(byDocument.end());
        }
        found->second.push_back(listener.id);
      }
      // A delivery the page cannot evaluate is simply not seen.
      for (const auto& [document, ids] : byDocument) {
        (void)session->evaluate(*document, scripts::eventDeliveryScript(event, payloadJson, ids));
      }
    });
  }
}

}  // namespace selvaro::bridge
