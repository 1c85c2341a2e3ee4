// Small pieces of the wire format read from page input: media types, percent-decoded request
// addresses and the command names in them, and JSON written back to the page from page text.
//
// Input: "<media type>\n<request address>\n<command>\n<text>".
#include <string>

#include "bridge/invocation.hpp"
#include "bridge/wire.hpp"
#include "support/fuzz_target.hpp"

namespace {

using selvaro::fuzz::require;

// Strict check made apart from the bridge's own decoder, so the fuzz target does not trust the
// code it tests. It takes one sequence per round and refuses stray continuation bytes, cut-off
// sequences, overlong forms, surrogates and points above 0x10FFFF. Empty text is valid.
bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the sequence length. A continuation byte in lead position,
    // such as 0x80, matches no case and gets 0, which the next check refuses.
    std::size_t length = c < 0x80           ? 1
                         : (c >> 5) == 0x6  ? 2
                         : (c >> 4) == 0xE  ? 3
                         : (c >> 3) == 0x1E ? 4
                                            : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The mask keeps the lead byte's payload bits: for length 3, 0x7F >> 3 is 0x0F. So 0xE2 0x82
    // 0xAC starts as 2, becomes 130, and ends as 0x20AC.
    std::uint32_t point = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // A value below the least for its length is an overlong form: 0xC0 0x80 decodes to 0, under
    // the 0x80 that two bytes must reach.
    if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

SELVARO_FUZZ_TARGET(wire_text) {
  namespace bridge = selvaro::bridge;
  selvaro::fuzz::InputReader input(data, size);
  const std::string_view media = input.until('\n');
  const std::string_view uri = input.until('\n');
  const std::string_view command = input.until('\n');
  const std::string_view text = input.rest();

  if (const auto type = bridge::parseMediaType(media)) {
    require(!type->type.empty() && !type->subtype.empty(), "a media type without its parts");
    // The text is a view, so its pointers must lie within the input line; a view into a temporary
    // or past the end would fail here.
    require(type->text.data() >= media.data() &&
                type->text.data() + type->text.size() <= media.data() + media.size(),
            "a media type's text is not inside what was read");
    require(type->is(type->type, type->subtype), "a media type is not itself");
  }

  const std::string decoded = bridge::percentDecodeUtf8(uri);
  require(validUtf8(decoded), "percent-decoding made invalid UTF-8", decoded);
  // Raw invalid bytes are left out: the decoded text was just required to be valid UTF-8, so it
  // could not equal them.
  if (uri.find('%') == std::string_view::npos && validUtf8(uri)) {
    require(decoded == uri, "decoding changed a text without escapes");
  }
  require(validUtf8(bridge::commandFromRequestUri(uri)), "a command name is not UTF-8");

  const auto parts = bridge::splitCommand(command);
  if (parts.isModuleCommand) {
    require(parts.moduleBegin + parts.moduleLength <= command.size() &&
                parts.commandBegin + parts.commandLength <= command.size(),
            "command parts outside the name");
  }

  // Page text goes back to the page as JSON: it must never throw and must read back.
  const std::string json = bridge::dumpJson(bridge::Json(std::string(text)));
  require(validUtf8(json), "JSON written with invalid UTF-8");
  // Parsing happens for every input, but equality is asked only of valid text, since invalid bytes
  // cannot come back out of valid UTF-8.
  const auto back = bridge::Json::parse(json);
  if (validUtf8(text)) require(back.get<std::string>() == text, "a text did not read back");
  const std::string array = "[" + json + "]";
  // The same array goes through twice with different second arguments. This result must be
  // non-empty; the later one is discarded, so that call only has to return.
  const std::string script = bridge::scriptValue(array, 64);
  require(!script.empty(), "an empty script value");
  (void)bridge::scriptValue(std::string(array), bridge::kMaxJsonParseExpression);
  return 0;
}
