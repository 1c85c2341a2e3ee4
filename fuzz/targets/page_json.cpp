// Page JSON as the bridge reads it (bodies, host-channel texts): parsePageJson must mean exactly
// what the JSON library's ordered reading means, value and error text alike, and refuse only
// what nests too deep; skimFallbackHead must agree with the full reading about the key and the
// callback ids of every text the full reading accepts.
#include <string>

#include "bridge/page_json.hpp"
#include "support/fuzz_target.hpp"

namespace {

using selvaro::bridge::FallbackHead;
using selvaro::bridge::Json;
using selvaro::fuzz::require;

// Deepest nesting of arrays and objects, counted on the text of a value that has been read.
std::size_t depthOf(const Json& value) {
  std::size_t deepest = 0;
  if (value.is_structured()) {
    for (const auto& item : value) deepest = std::max(deepest, depthOf(item));
    return deepest + 1;
  }
  return 0;
}

std::string libraryError(std::string_view text) {
  try {
    const Json value = Json::parse(text);
    (void)value;
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// The unsigned 32-bit id a member holds, as the head reader takes it.
std::optional<std::uint32_t> idOf(const Json& message, const char* name) {
  const auto found = message.find(name);
  if (found == message.end() || !found->is_number_integer()) return std::nullopt;
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value <= UINT32_MAX) return static_cast<std::uint32_t>(value);
    return std::nullopt;
  }
  const auto value = found->get<std::int64_t>();
  if (value >= 0 && value <= INT64_C(4294967295)) return static_cast<std::uint32_t>(value);
  return std::nullopt;
}

void checkHead(std::string_view text, const Json& message) {
  const FallbackHead head = selvaro::bridge::skimFallbackHead(text);
  if (!message.is_object()) return;
  // A repeated member keeps its first position but the later value; the skim reads the first
  // value only, which the full reading checks again, so only texts without repeats compare.
  const auto key = message.find("__BRIDGE_INVOKE_KEY__");
  if (head.key == FallbackHead::Key::Text) {
    require(key != message.end(), "the skim found a key the text does not have");
  }
  if (key == message.end()) {
    require(head.key == FallbackHead::Key::Absent, "the skim found a key in a text without one");
  }
  if (head.syntaxError) {
    require(head.complete(), "the skim refused a text the full reading accepts", *head.syntaxError);
  }
  // Without repeats, every member the skim saw agrees with the value.
  if (text.find("\"__BRIDGE_INVOKE_KEY__\"") == text.rfind("\"__BRIDGE_INVOKE_KEY__\"") &&
      key != message.end() && head.key != FallbackHead::Key::Absent) {
    require((head.key == FallbackHead::Key::Text) == key->is_string(),
            "the skim and the full reading disagree on the key's type");
    if (key->is_string()) {
      require(head.invokeKey == key->get<std::string>(), "the skim read another key");
    }
  }
  for (const auto* name : {"callback", "error"}) {
    const std::string quoted = "\"" + std::string(name) + "\"";
    if (text.find(quoted) != text.rfind(quoted)) continue;
    const auto& skimmed = std::string_view(name) == "callback" ? head.callback : head.error;
    if (skimmed) require(skimmed == idOf(message, name), "the skim read another id", name);
  }
}

}  // namespace

SELVARO_FUZZ_TARGET(page_json) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = selvaro::bridge::parsePageJson(text);
  const std::string expectedError = libraryError(text);
  if (parsed) {
    require(expectedError.empty(), "accepted a text the JSON library refuses", expectedError);
    require(*parsed == Json::parse(text), "read another value than the JSON library");
    require(depthOf(*parsed) <= selvaro::bridge::limits::kJsonDepth, "let a deep value through");
    checkHead(text, *parsed);
    return 0;
  }
  if (parsed.error().message ==
      selvaro::bridge::tooDeepMessage(selvaro::bridge::limits::kJsonDepth)) {
    return 0;
  }
  require(parsed.error().message == expectedError, "refused with another text than the library",
          parsed.error().message + " | " + expectedError);
  (void)selvaro::bridge::skimFallbackHead(text);
  return 0;
}
