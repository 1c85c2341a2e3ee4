#pragma once

// JSON from a page, read with bounds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/limits.hpp"
#include "bridge/wire.hpp"
#include "shell/result.hpp"

namespace selvaro::bridge {

// Reads a JSON text a page sent. It means what the JSON library's ordered reading means (member
// order kept, a repeated member takes the later value at the first one's position, the library's
// own error texts), but costs time linear in the number of members, and refuses arrays and
// objects nested deeper than `maxDepth` while it reads, so nothing recursive ever meets them.
shell::Result<Json> parsePageJson(std::string_view text, std::size_t maxDepth = limits::kJsonDepth);

// What a host-channel text says about itself at the top level, read without building any value:
// the invoke key and the two callback ids. The reading stops as soon as all three are known,
// which for the send script's texts (key, then the two ids, then the call) is within their
// first bytes.
struct FallbackHead {
  enum class Key { Absent, NotText, Text };
  Key key = Key::Absent;
  std::string invokeKey;
  std::optional<std::uint32_t> callback;
  std::optional<std::uint32_t> error;
  // Set when the text ended or broke before all three were known: the reader's message.
  std::optional<std::string> syntaxError;

  bool complete() const { return key != Key::Absent && callback && error; }
};
FallbackHead skimFallbackHead(std::string_view text);

// The error text for a value nested deeper than the limit.
std::string tooDeepMessage(std::size_t maxDepth);

}  // namespace selvaro::bridge
