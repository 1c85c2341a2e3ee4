/*
 * Parses absolute URLs with uriparser and compares their origins. Scheme and host are lowered
 * while parsing, so the comparisons here can be exact.
 */
#include "shell/url.hpp"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace selvaro::shell {
namespace {

std::string range(const UriTextRangeA& r) {
  // A part the URL lacks has null pointers and reads as empty text.
  if (r.first == nullptr || r.afterLast == nullptr) return {};
  return std::string(r.first, r.afterLast);
}

std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

std::optional<std::uint16_t> Url::effectivePort() const {
  if (port) return port;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string Url::origin() const {
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

bool Url::sameOrigin(const Url& other) const {
  return scheme == other.scheme && host == other.host && effectivePort() == other.effectivePort();
}

Result<Url> parseAbsoluteUrl(std::string_view text) {
  const std::string owned(text);
  UriUriA uri;
  const char* errorPos = nullptr;
  if (uriParseSingleUriA(&uri, owned.c_str(), &errorPos) != URI_SUCCESS) {
    return fail("invalid URL: \"" + owned + "\"");
  }
  Url url;
  url.text = owned;
  url.scheme = lower(range(uri.scheme));
  url.host = lower(range(uri.hostText));
  // The parser reports an IPv6 host without its brackets; they go back on so that a port can
  // follow, as in "[::1]:80".
  if (uri.hostData.ip6 != nullptr) url.host = "[" + url.host + "]";
  const std::string port = range(uri.portText);
  bool ok = !url.scheme.empty();
  if (ok && !port.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole text must be digits and fit 16 bits: 65535 passes, 65536 fails.
    ok = ec == std::errc{} && end == port.data() + port.size() && value <= 65535;
    if (ok) url.port = static_cast<std::uint16_t>(value);
  }
  // Freed before the check below so that both outcomes release the parser's memory.
  uriFreeUriMembersA(&uri);
  if (!ok) return fail("invalid URL: \"" + owned + "\"");
  return url;
}

}  // namespace selvaro::shell
