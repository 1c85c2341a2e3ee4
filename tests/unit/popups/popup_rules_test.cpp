// What the program's address bar says about a page, when the program's own window shows it, and
// where a popup may go on the screen.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/gtk/window/popup_rules.hpp"

namespace selvaro::platform::gtk {
namespace {

TEST(AddressText, ShowsSchemeHostAndAnUnusualPortWithTheConnectionsWord) {
  constexpr auto V = Connection::Verified;
  constexpr auto U = Connection::Unverified;
  constexpr auto O = Connection::OwnPage;
  const struct {
    const char* uri;
    Connection connection;
    const char* line;
  } cases[] = {
      {"https://pay.example.com/3ds?session=1#top", V, "🔒 https://pay.example.com"},
      {"https://PAY.example.com:443/", V, "🔒 https://pay.example.com"},  // the default port
      {"https://pay.example.com:8443/x", V, "🔒 https://pay.example.com:8443"},
      {"https://pay.example.com/", U, "Not secure — https://pay.example.com"},  // a bad certificate
      {"http://127.0.0.1:8080/login", U, "Not secure — http://127.0.0.1:8080"},
      {"http://example.com:80/", U, "Not secure — http://example.com"},
      // The engine's word is not enough without https.
      {"http://example.com/", V, "Not secure — http://example.com"},
      {"http://[::1]:8080/", U, "Not secure — http://[::1]:8080"},
      // Whatever looks like a host in front of '@' or in the path is not the host.
      {"https://accounts.selvaro.be@evil.example/login", V, "🔒 https://evil.example"},
      {"http://evil.example/https://accounts.selvaro.be/", U, "Not secure — http://evil.example"},
      {"https://xn--pypal-4ve.com/", V, "🔒 https://xn--pypal-4ve.com"},  // never decoded
      // A blob: page belongs to the origin that made it.
      {"blob:https://app.selvaro.be/5f0c-11", V, "🔒 https://app.selvaro.be"},
      {"blob:http://127.0.0.1:8080/5f0c-11", U, "Not secure — http://127.0.0.1:8080"},
      {"BLOB:http://127.0.0.1:8080/5f0c-11", U, "Not secure — http://127.0.0.1:8080"},
      // Without a host only the scheme: the rest is the page's own text.
      {"data:text/html,https://accounts.selvaro.be/%20Sign%20in", U, "Not secure — data:"},
      {"file:///home/user/invoice.html", U, "Not secure — file:"},
      {"about:blank", U, "Not secure — about:blank"},
      {"about:blank?https://bank.example/#x", U, "Not secure — about:blank"},
      {"not an address", U, "Not secure — unknown address"},
      {"", U, "Not secure — unknown address"},
      // The program's own page for an address says no word about a connection it never made.
      {"https://pay.example.com/3ds", O, "https://pay.example.com"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(addressText(c.uri, c.connection).line(), c.line) << c.uri;
  }
  const AddressText parts = addressText("http://127.0.0.1:8080/", Connection::Unverified);
  EXPECT_EQ(parts.security, address_texts::kNotSecure);
  EXPECT_EQ(parts.address, "http://127.0.0.1:8080");
  EXPECT_EQ(addressText("https://x.example/", Connection::OwnPage).security, "");
}

TEST(AddressText, OnlyHttpsWithACertificateFreeOfErrorsIsVerified) {
  const struct {
    const char* uri;
    std::optional<unsigned> tlsErrors;
    Connection expected;
  } cases[] = {
      {"https://pay.example.com/", 0u, Connection::Verified},
      {"blob:https://pay.example.com/5f0c", 0u, Connection::Verified},
      {"https://pay.example.com/", 1u << 0, Connection::Unverified},  // unknown authority
      {"https://pay.example.com/", 1u << 3, Connection::Unverified},  // expired
      {"https://pay.example.com/", std::nullopt, Connection::Unverified},
      {"http://pay.example.com/", 0u, Connection::Unverified},
      {"http://pay.example.com/", std::nullopt, Connection::Unverified},
      {"wss://pay.example.com/", 0u, Connection::Unverified},
      {"garbage", 0u, Connection::Unverified},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connectionOf(c.uri, c.tlsErrors), c.expected)
        << c.uri << " " << c.tlsErrors.value_or(999);
  }
}

TEST(MainShowsAddress, WheneverTheDocumentIsNotOfThePlatformsOrigin) {
  const struct {
    const char* uri;
    bool shown;
  } cases[] = {
      {"https://app.selvaro.be/invoices/7", false},
      {"https://APP.selvaro.be:443/", false},
      {"blob:https://app.selvaro.be/5f0c", false},
      {"http://app.selvaro.be/", true},  // another scheme is another origin
      {"https://app.selvaro.be:8443/", true},
      {"https://app.selvaro.be.example.com/", true},
      {"https://accounts.example.com/signin", true},
      {"blob:https://pay.example.com/5f0c", true},
      {"about:blank", true},
      {"data:text/html,x", true},
      {"", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mainShowsAddress(c.uri, "https://app.selvaro.be"), c.shown) << c.uri;
  }
  // No platform origin known: every page is another's.
  EXPECT_TRUE(mainShowsAddress("https://app.selvaro.be/", ""));
}

TEST(PlacePopup, KeepsTheWholeWindowOnTheWorkArea) {
  // A work area right of another monitor, below a top panel of 32 pixels.
  const ScreenRect area{.x = 1920, .y = 32, .width = 1280, .height = 992};
  using Position = std::optional<std::pair<int, int>>;
  const struct {
    int width, height;
    Position asked;
    PopupPlacement expected;
  } cases[] = {
      // Fits: the page's size plus the bar, placed by the window manager.
      {420, 360, std::nullopt, {420, 390, std::nullopt}},
      {420, 360, Position{{2000, 100}}, {420, 390, Position{{2000, 100}}}},
      // Larger than the work area: shrunk to it, the bar still on it.
      {5000, 5000, std::nullopt, {1280, 992, std::nullopt}},
      {5000, 5000, Position{{-300, -300}}, {1280, 992, Position{{1920, 32}}}},
      // Off any edge: moved back just far enough.
      {400, 300, Position{{0, 0}}, {400, 330, Position{{1920, 32}}}},
      {400, 300, Position{{9000, 9000}}, {400, 330, Position{{2800, 694}}}},
      {400, 300, Position{{3100, 500}}, {400, 330, Position{{2800, 500}}}},
      // A page too small to be seen, or of no size at all, gets 100 pixels each way.
      {1, 1, Position{{3000, 1000}}, {100, 130, Position{{3000, 894}}}},
      {-5, 0, std::nullopt, {100, 130, std::nullopt}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(placePopup(c.width, c.height, c.asked, area, 30), c.expected)
        << c.width << "x" << c.height;
  }
  // A work area smaller than that (a tiny virtual screen) still gets the smallest window.
  EXPECT_EQ(placePopup(400, 300, Position{{10, 10}}, {0, 0, 80, 60}, 30),
            (PopupPlacement{100, 130, Position{{0, 0}}}));
}

}  // namespace
}  // namespace selvaro::platform::gtk
