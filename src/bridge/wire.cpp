/*
 * Reads and writes the small text forms that pass between page and host. The reading half checks
 * ids, header text, request URLs and media types, and answers a malformed id or media type with
 * nullopt. The writing half turns JSON and bytes into text, and literalValue() and scriptValue()
 * decide whether a JSON text can stand in a script as it is or goes through jsonParseExpression().
 * The functions share no state.
 */
#include "bridge/wire.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>

#include "shell/protocol.hpp"

namespace selvaro::bridge {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // These are the marks HTTP allows in a token. Slash, semicolon, equals sign, blank and double
  // quote are not among them, so a token ends where the next part of a media type begins.
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, isTokenChar);
}

std::string_view trimBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// value = token / quoted-string; returns the rest after the value, or nullopt.
std::optional<std::string_view> skipParameterValue(std::string_view rest) {
  if (!rest.empty() && rest.front() == '"') {
    for (std::size_t i = 1; i < rest.size(); ++i) {
      if (rest[i] == '\\') {
        // A backslash takes the next character with it, so an escaped quote does not close the
        // string. Without a closing quote the loop runs out and the value is refused.
        ++i;
      } else if (rest[i] == '"') {
        return rest.substr(i + 1);
      }
    }
    return std::nullopt;
  }
  std::size_t end = 0;
  while (end < rest.size() && isTokenChar(rest[end])) ++end;
  if (end == 0) return std::nullopt;
  return rest.substr(end);
}

}  // namespace

std::optional<std::uint32_t> parseCallbackId(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Checking the digits first refuses "+", "++1", "-1" and "1 " before any conversion.
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 4294967296 is all digits but does not fit 32 bits; from_chars reports that as an error instead
  // of wrapping to 0.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool isHeaderText(std::string_view value) {
  // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above 0x7E.
  // An empty value passes.
  return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

std::string percentDecodeUtf8(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  bool ascii = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // In %41 the digits give 4 * 16 + 1 = 65, the letter A. Decoded characters are not looked at
    // again, so %2541 becomes %41 and not A.
    if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      c = static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    }
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    raw.push_back(c);
  }
  // Pure ASCII is already valid UTF-8, so the repair pass below can be skipped.
  if (ascii) return raw;

  std::string out;
  out.reserve(raw.size() + 8);
  const auto* s = reinterpret_cast<const std::uint8_t*>(raw.data());
  const auto length = static_cast<std::int32_t>(raw.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    // The macro moves i past what it read, also for an invalid sequence, so the loop always
    // advances. One bad byte grows to the three bytes of U+FFFD, so the output can be longer than
    // the input.
    U8_NEXT_OR_FFFD(s, i, length, c);
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(buffer, n, c);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
  return out;
}

std::string commandFromRequestUri(std::string_view uri) {
  std::string_view rest = uri;
  if (auto colon = rest.find(':'); colon != std::string_view::npos) rest.remove_prefix(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // With nothing after the host the search gives npos, and min() turns that into the full
    // length, so the command comes out empty.
    rest.remove_prefix(std::min(rest.find_first_of("/?#"), rest.size()));
  }
  // The query is cut before decoding, so an escaped question mark (%3F) stays part of the command.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with('/')) rest.remove_prefix(1);
  return percentDecodeUtf8(rest);
}

bool MediaType::is(std::string_view wantType, std::string_view wantSubtype) const {
  return shell::equalsIgnoreCase(type, wantType) && shell::equalsIgnoreCase(subtype, wantSubtype);
}

std::optional<MediaType> parseMediaType(std::string_view text) {
  text = trimBlanks(text);
  MediaType media;
  media.text = text;
  const auto essenceEnd = std::min(text.find(';'), text.size());
  const auto essence = trimBlanks(text.substr(0, essenceEnd));
  const auto slash = essence.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  media.type = essence.substr(0, slash);
  media.subtype = essence.substr(slash + 1);
  if (!isToken(media.type) || !isToken(media.subtype)) return std::nullopt;

  std::string_view rest = text.substr(essenceEnd);
  while (!rest.empty()) {
    // Each pass starts at a semicolon: essenceEnd points at the first one, and both ways back to
    // the top have checked for the next or for the end. In text/plain; a=1;; b="x;y" the doubled
    // semicolon is skipped and the quoted one belongs to the value.
    rest.remove_prefix(1);  // the ';'
    rest = trimBlanks(rest);
    if (rest.empty() || rest.front() == ';') continue;  // empty parameters are tolerated
    const auto equals = rest.find('=');
    if (equals == std::string_view::npos || !isToken(rest.substr(0, equals))) return std::nullopt;
    auto after = skipParameterValue(rest.substr(equals + 1));
    if (!after) return std::nullopt;
    rest = trimBlanks(*after);
    if (!rest.empty() && rest.front() != ';') return std::nullopt;
  }
  return media;
}

std::string dumpJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string bytesAsJsonArray(std::span<const std::uint8_t> bytes) {
  std::string out;
  // A byte needs at most three digits and a comma, and the brackets add two, so the string never
  // has to grow.
  out.reserve(bytes.size() * 4 + 2);
  out.push_back('[');
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out.push_back(',');
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, bytes[i]);
    // to_chars writes no terminating zero; its end pointer tells how many digits to take.
    out.append(digits, end);
  }
  out.push_back(']');
  return out;
}

namespace {

bool isContainer(std::string_view json) {
  return !json.empty() && (json.front() == '{' || json.front() == '[');
}

// In an object literal a member named "__proto__" sets the object's prototype instead of making
// a member; JSON.parse makes the member. A string value that reads so is merely sent the same way.
bool mayNamePrototype(std::string_view json) {
  return json.find("\"__proto__\"") != std::string_view::npos;
}

std::string jsonParseExpression(std::string json, std::size_t maxExpression) {
  constexpr std::string_view kOpen = "JSON.parse('";
  constexpr std::string_view kClose = "')";
  const auto escapes = static_cast<std::size_t>(
      std::ranges::count_if(json, [](char c) { return c == '\\' || c == '\''; }));
  // The length is worked out before anything is built: {"a":"it's"} has 12 characters and one to
  // escape, so 12 + 12 + 1 + 2 = 27. If that reaches maxExpression, the JSON comes back unchanged.
  const std::size_t length = kOpen.size() + json.size() + escapes + kClose.size();
  if (length >= maxExpression) return json;

  std::string out;
  out.reserve(length);
  out.append(kOpen);
  for (char c : json) {
    // The script engine removes one level of escapes before JSON.parse reads the string, so the
    // JSON escape \n has to be written as \\n, and a single quote would otherwise end the string.
    if (c == '\\' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  out.append(kClose);
  return out;
}

}  // namespace

std::string literalValue(std::string json) {
  // Strings, numbers, true, false and null have no members to misname, so they pass through as
  // they are.
  if (!isContainer(json) || !mayNamePrototype(json)) return json;
  return jsonParseExpression(std::move(json), kMaxJsonParseExpression);
}

std::string scriptValue(std::string json, std::size_t maxExpression) {
  if (!isContainer(json)) return json;
  // At exactly 10,240 bytes the text is still a literal; one byte more, or a possible "__proto__"
  // member at any size, sends it to the wrapper.
  if (json.size() <= kJsonParseThreshold && !mayNamePrototype(json)) return json;
  return jsonParseExpression(std::move(json), maxExpression);
}

}  // namespace selvaro::bridge
