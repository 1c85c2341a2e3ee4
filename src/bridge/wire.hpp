#pragma once

// Small pieces of the bridge wire format shared by both transports.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace selvaro::bridge {

// Ordered so that page payloads keep their key order.
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// Callback ids, error ids, data ids and channel ids: decimal digits with at most one leading
// "+", 0 to 4294967295.
std::optional<std::uint32_t> parseCallbackId(std::string_view text);

// A header value counts as text only when every character is a tab or 0x20 to 0x7E.
bool isHeaderText(std::string_view value);

// Percent-decodes, then reads the bytes as UTF-8 with every invalid sequence replaced by
// U+FFFD. Malformed escapes ("%", "%G1") stay as they are.
std::string percentDecodeUtf8(std::string_view text);

// The command a bridge request URL names: its path without the leading "/", decoded.
std::string commandFromRequestUri(std::string_view uri);

// A media type "type/subtype *(; parameter)"; views into the parsed text.
struct MediaType {
  std::string_view type;
  std::string_view subtype;
  std::string_view text;  // the whole media type as sent, without surrounding blanks

  bool is(std::string_view wantType, std::string_view wantSubtype) const;
};
std::optional<MediaType> parseMediaType(std::string_view text);

// Serialises without ever throwing: invalid UTF-8 in strings becomes U+FFFD.
std::string dumpJson(const Json& value);

// Bytes as a JSON array of numbers, e.g. "[1,2,255]".
std::string bytesAsJsonArray(std::span<const std::uint8_t> bytes);

// A JSON text as a script expression of the same value: the text itself, except that an object
// or array that may name a member "__proto__" (in a literal, a prototype instead of a member) is
// written as JSON.parse('…') while the expression stays under the engine's string limit.
std::string literalValue(std::string json);

// The same, and above 10,240 bytes any object or array is written as JSON.parse('…'), which
// pages parse faster than a literal.
inline constexpr std::size_t kJsonParseThreshold = 10240;
inline constexpr std::size_t kMaxJsonParseExpression = (std::size_t{1} << 30) - 2;
std::string scriptValue(std::string json, std::size_t maxExpression = kMaxJsonParseExpression);

}  // namespace selvaro::bridge
