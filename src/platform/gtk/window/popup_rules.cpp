#include "platform/gtk/window/popup_rules.hpp"

#include <algorithm>

#include "shell/url.hpp"

namespace selvaro::platform::gtk {
namespace {

constexpr std::string_view kBlobPrefix = "blob:";

// A blob: address belongs to the origin of the page that made it, written after the prefix.
std::string_view withoutBlob(std::string_view uri) {
  if (uri.size() > kBlobPrefix.size() &&
      std::ranges::equal(uri.substr(0, kBlobPrefix.size()), kBlobPrefix,
                         [](char a, char b) { return (a | 0x20) == b; })) {
    return uri.substr(kBlobPrefix.size());
  }
  return uri;
}

std::string shownAddress(const shell::Url& url) {
  if (url.host.empty()) {
    // An about: address is the engine's own and short; any other hostless address may carry
    // text made to look like a host, so only its scheme is shown.
    if (url.scheme == "about") {
      const std::string_view text = url.text;
      return std::string(text.substr(0, text.find_first_of("?#")));
    }
    return url.scheme + ":";
  }
  std::string out = url.scheme + "://" + url.host;
  const shell::Url bare{.text = {}, .scheme = url.scheme, .host = url.host, .port = std::nullopt};
  if (url.port && bare.effectivePort() != url.port) out += ":" + std::to_string(*url.port);
  return out;
}

}  // namespace

Connection connectionOf(std::string_view uri, std::optional<unsigned> tlsErrors) {
  const auto url = shell::parseAbsoluteUrl(withoutBlob(uri));
  return url && url->scheme == "https" && tlsErrors == 0u ? Connection::Verified
                                                          : Connection::Unverified;
}

std::string AddressText::line() const {
  return security.empty() ? address : security + " " + address;
}

AddressText addressText(std::string_view uri, Connection connection) {
  const auto url = shell::parseAbsoluteUrl(withoutBlob(uri));
  AddressText text;
  text.address = url ? shownAddress(*url) : std::string(address_texts::kUnknownAddress);
  // Secure only where the engine vouched for the certificate of an https address.
  const bool secure = connection == Connection::Verified && url && url->scheme == "https";
  if (connection != Connection::OwnPage) {
    text.security = secure ? address_texts::kSecure : address_texts::kNotSecure;
  }
  return text;
}

bool mainShowsAddress(std::string_view uri, std::string_view platformOrigin) {
  const auto url = shell::parseAbsoluteUrl(withoutBlob(uri));
  const auto platform = shell::parseAbsoluteUrl(platformOrigin);
  return !(url && platform && !url->host.empty() && url->sameOrigin(*platform));
}

PopupPlacement placePopup(int pageWidth, int pageHeight,
                          std::optional<std::pair<int, int>> requestedPosition,
                          const ScreenRect& workArea, int chromeHeight) {
  // As browsers do, a page is at least 100 pixels each way: a window of a pixel is one the user
  // never sees running.
  constexpr int kSmallest = 100;
  const int bars = std::max(chromeHeight, 0);
  PopupPlacement placed;
  placed.width = std::clamp(pageWidth, kSmallest, std::max(workArea.width, kSmallest));
  placed.height = std::clamp(std::max(pageHeight, kSmallest) + bars, kSmallest + bars,
                             std::max(workArea.height, kSmallest + bars));
  if (requestedPosition) {
    const auto [x, y] = *requestedPosition;
    placed.position = std::pair{
        std::clamp(x, workArea.x, workArea.x + std::max(workArea.width - placed.width, 0)),
        std::clamp(y, workArea.y, workArea.y + std::max(workArea.height - placed.height, 0))};
  }
  return placed;
}

}  // namespace selvaro::platform::gtk
