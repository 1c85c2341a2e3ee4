/*
 * Turns a page call from either transport into a BridgeRequest, or into the text of the first
 * error met. The custom-protocol path has two stages: parseProtocolHead reads the headers into a
 * ProtocolHead, then readProtocolBody consumes that head and the request to fill in the body. A
 * host-channel text takes one stage, parseFallbackMessage, which parses the JSON whole and moves
 * its members out. The invoke key is only carried along here; comparing it is left to the caller.
 */
#include "bridge/request.hpp"

#include "bridge/page_json.hpp"

namespace selvaro::bridge {
namespace {

// Absent and NotText stay apart because a required header reports each with its own message, while
// Content-Type treats both as a body of bytes.
enum class HeaderState { Absent, NotText, Text };

struct HeaderValue {
  HeaderState state = HeaderState::Absent;
  std::string_view text;
};

HeaderValue readHeader(const shell::Headers& headers, std::string_view name) {
  auto value = headers.get(name);
  if (!value) return {};
  if (!isHeaderText(*value)) return {HeaderState::NotText, {}};
  return {HeaderState::Text, *value};
}

shell::Result<std::string_view> requireText(const shell::Headers& headers, std::string_view name,
                                            std::string_view missing, std::string_view notText) {
  auto value = readHeader(headers, name);
  if (value.state == HeaderState::Absent) return shell::fail(std::string(missing));
  if (value.state == HeaderState::NotText) return shell::fail(std::string(notText));
  return value.text;
}

// The two names serve different messages: with name "Bridge-Callback" and what "callback", an
// absent header gives "missing Bridge-Callback header", and text that parseCallbackId refuses
// gives "Bridge callback header value must be a numeric string".
shell::Result<std::uint32_t> requireId(const shell::Headers& headers, std::string_view name,
                                       std::string_view what) {
  const std::string prefix = "Bridge " + std::string(what) + " header value must be a ";
  auto text =
      requireText(headers, name, "missing " + std::string(name) + " header", prefix + "string");
  if (!text) return std::unexpected(text.error());
  auto id = parseCallbackId(*text);
  if (!id) return shell::fail(prefix + "numeric string");
  return *id;
}

shell::Result<std::uint32_t> readId(const Json& object, std::string_view field) {
  auto found = object.find(field);
  if (found == object.end()) return shell::fail("missing field `" + std::string(field) + "`");
  if (found->is_number_integer() && !found->is_number_float()) {
    // The library keeps signed and unsigned integers as separate types, so each is range-checked
    // in its own: 4294967295 passes, while 4294967296 and -1 fall through to the error, as does
    // 7.0, which is a float.
    if (found->is_number_unsigned() && found->get<std::uint64_t>() <= UINT32_MAX) {
      return static_cast<std::uint32_t>(found->get<std::uint64_t>());
    }
    if (!found->is_number_unsigned() && found->get<std::int64_t>() >= 0 &&
        found->get<std::int64_t>() <= INT64_C(4294967295)) {
      return static_cast<std::uint32_t>(found->get<std::int64_t>());
    }
  }
  return shell::fail("invalid value for field `" + std::string(field) +
                     "`: expected an unsigned 32-bit integer");
}

shell::Result<std::string> readString(Json& object, std::string_view field) {
  auto found = object.find(field);
  if (found == object.end()) return shell::fail("missing field `" + std::string(field) + "`");
  if (!found->is_string()) {
    return shell::fail("invalid value for field `" + std::string(field) + "`: expected a string");
  }
  // Moves the text out of the parsed tree to spare a copy, which leaves the member's value
  // unspecified, so a field must be read only once.
  return std::move(found->get_ref<std::string&>());
}

}  // namespace

// Each step returns at its first failure, so the order decides which message wins: a request
// lacking both Origin and Bridge-Callback reports Origin.
shell::Result<ProtocolHead> parseProtocolHead(const shell::ProtocolRequest& request) {
  ProtocolHead out;
  out.command = commandFromRequestUri(request.uri);

  // Without a readable Content-Type the body is taken as bytes.
  if (auto header = readHeader(request.headers, "Content-Type");
      header.state == HeaderState::Text) {
    // Text that does not parse as a media type is refused, unlike an absent header;
    // application/octet-stream enters neither branch and keeps the default, Bytes.
    auto media = parseMediaType(header.text);
    if (!media) return shell::fail("unknown content type");
    if (media->is("application", "json")) {
      out.body = ProtocolHead::Body::Json;
    } else if (!media->is("application", "octet-stream")) {
      out.body = ProtocolHead::Body::Other;
      out.mediaType = std::string(media->text);
    }
  }

  auto key = requireText(request.headers, "Bridge-Invoke-Key", "missing Bridge-Invoke-Key header",
                         "Bridge invoke key header value must be a string");
  if (!key) return std::unexpected(key.error());
  // Copied, because requireText hands back a view and the head has to stay usable after the
  // request is moved from.
  out.invokeKey = std::string(*key);

  auto origin = requireText(request.headers, "Origin", "missing Origin header",
                            "Origin header value must be a string");
  if (!origin) return std::unexpected(origin.error());
  auto url = shell::parseAbsoluteUrl(*origin);
  if (!url) return shell::fail("Origin header is not a valid URL");
  out.origin = std::move(*url);

  auto callback = requireId(request.headers, "Bridge-Callback", "callback");
  if (!callback) return std::unexpected(callback.error());
  out.callback = *callback;
  auto error = requireId(request.headers, "Bridge-Error", "error");
  if (!error) return std::unexpected(error.error());
  out.error = *error;
  // Known from the headers alone, so said whatever the key: only reading a body waits for it.
  if (out.body == ProtocolHead::Body::Other) {
    return shell::fail("content type " + out.mediaType + " is not implemented");
  }
  return out;
}

shell::Result<BridgeRequest> readProtocolBody(ProtocolHead head, shell::ProtocolRequest request) {
  BridgeRequest out;
  out.command = std::move(head.command);
  out.invokeKey = std::move(head.invokeKey);
  out.origin = std::move(head.origin);
  out.callback = head.callback;
  out.error = head.error;
  switch (head.body) {
    case ProtocolHead::Body::Json:
      if (request.body.empty()) {
        // Empty text is not valid JSON and would fail to parse, so a JSON call without a body is
        // read as {}.
        out.body = Json::object();
      } else {
        // A view over the body's bytes, so nothing is copied before parsing; parsePageJson applies
        // its default depth limit.
        const std::string_view text(reinterpret_cast<const char*>(request.body.data()),
                                    request.body.size());
        auto parsed = parsePageJson(text);
        if (!parsed) return std::unexpected(parsed.error());
        out.body = std::move(*parsed);
      }
      break;
    case ProtocolHead::Body::Bytes:
      out.body = std::move(request.body);
      break;
    case ProtocolHead::Body::Other:
      return shell::fail("content type " + head.mediaType + " is not implemented");
  }
  out.headers = std::move(request.headers);
  return out;
}

shell::Result<BridgeRequest> parseProtocolRequest(shell::ProtocolRequest request) {
  auto head = parseProtocolHead(request);
  if (!head) return std::unexpected(head.error());
  return readProtocolBody(std::move(*head), std::move(request));
}

shell::Result<FallbackMessage> parseFallbackMessage(std::string_view text) {
  auto parsed = parsePageJson(text);
  if (!parsed) return std::unexpected(parsed.error());
  Json& message = *parsed;
  if (!message.is_object()) return shell::fail("invalid message: expected a JSON object");

  FallbackMessage out;
  BridgeRequest& request = out.request;
  auto command = readString(message, "cmd");
  if (!command) return std::unexpected(command.error());
  request.command = std::move(*command);
  auto callback = readId(message, "callback");
  if (!callback) return std::unexpected(callback.error());
  request.callback = *callback;
  auto error = readId(message, "error");
  if (!error) return std::unexpected(error.error());
  request.error = *error;

  auto payload = message.find("payload");
  // Any JSON value will do as payload, null included; only its absence is an error.
  if (payload == message.end()) return shell::fail("missing field `payload`");
  request.body = std::move(*payload);

  // A null counts as absent here and for both members inside, leaving the headers empty and
  // customProtocolIpcBlocked false.
  if (auto options = message.find("options"); options != message.end() && !options->is_null()) {
    if (!options->is_object()) {
      return shell::fail("invalid value for field `options`: expected an object");
    }
    if (auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
      if (!headers->is_object()) {
        return shell::fail("invalid value for field `headers`: expected an object of strings");
      }
      // parsePageJson has already merged repeated names, so {"A":"1","A":"2"} adds A once, with
      // "2". One value that is not a string fails the whole message.
      for (auto& [name, value] : headers->items()) {
        if (!value.is_string()) {
          return shell::fail("invalid value for header `" + name + "`: expected a string");
        }
        request.headers.add(name, std::move(value.get_ref<std::string&>()));
      }
    }
    if (auto blocked = options->find("customProtocolIpcBlocked");
        blocked != options->end() && !blocked->is_null()) {
      if (!blocked->is_boolean()) {
        return shell::fail(
            "invalid value for field `customProtocolIpcBlocked`: expected a boolean");
      }
      out.customProtocolIpcBlocked = blocked->get<bool>();
    }
  }

  // Read last, so a message with both a bad option and no key reports the option.
  auto key = readString(message, "__BRIDGE_INVOKE_KEY__");
  if (!key) return std::unexpected(key.error());
  request.invokeKey = std::move(*key);
  return out;
}

}  // namespace selvaro::bridge
