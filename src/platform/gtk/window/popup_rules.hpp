#pragma once

// Decisions about the windows pages open and the program's address bar that need no desktop:
// what the bar says about a page, when the program's own window shows it, and where a popup may
// go on the screen.

#include <optional>
#include <string>
#include <string_view>

namespace selvaro::platform::gtk {

// The words of the address bar, in one place for translation.
namespace address_texts {
inline constexpr std::string_view kSecure = "🔒";
inline constexpr std::string_view kNotSecure = "Not secure —";
// An address the engine gives that is not a URL at all.
inline constexpr std::string_view kUnknownAddress = "unknown address";
}  // namespace address_texts

// How the document came to be shown, as far as trusting its address goes.
enum class Connection {
  Verified,    // https, with a certificate and no error found in it
  Unverified,  // anything else loaded from somewhere (http, a certificate with errors, none)
  OwnPage,     // the program's own page standing in for the address; nothing was loaded from it
};

// `uri` was loaded with a certificate whose error flags are `tlsErrors` (none: no certificate,
// or no TLS at all): verified only for https with a certificate and no flag set.
Connection connectionOf(std::string_view uri, std::optional<unsigned> tlsErrors);

// What the bar says: a word about the connection (empty for the program's own pages) and whose
// page it is. Only the scheme, host and a port other than the scheme's own are shown: a path or
// user name could be written to look like another host. A blob: page is shown under the origin
// that made it; an address without a host (data:, file:) by its scheme alone, about: whole.
struct AddressText {
  std::string security;
  std::string address;
  // Both, as the bar shows them side by side.
  std::string line() const;
};
AddressText addressText(std::string_view uri, Connection connection);

// Whether the program's own window shows the bar for a document at `uri` (for an own page, the
// address it stands in for): whenever it is not of the platform's origin.
bool mainShowsAddress(std::string_view uri, std::string_view platformOrigin);

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// Where a popup goes: the page's size (of its page, below the program's bars, `chromeHeight`
// tall), at least 100 pixels each way, shrunk to fit `workArea` whole, and, when the page asked
// for a position, that position moved as little as keeps the window inside the work area.
// `position` is nullopt when the window manager should place it.
struct PopupPlacement {
  int width = 0;
  int height = 0;  // of the whole window content, bars included
  std::optional<std::pair<int, int>> position;
  bool operator==(const PopupPlacement&) const = default;
};
PopupPlacement placePopup(int pageWidth, int pageHeight,
                          std::optional<std::pair<int, int>> requestedPosition,
                          const ScreenRect& workArea, int chromeHeight);

}  // namespace selvaro::platform::gtk
