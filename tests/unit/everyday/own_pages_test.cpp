// The program's own pages are remote pages to the bridge, wherever the platform is served from.
#include <gtest/gtest.h>

#include <string>

#include "bridge/config.hpp"
#include "platform/gtk/pages/own_pages.hpp"

namespace selvaro::platform::gtk {
namespace {

// Checks the addresses of the offline and crash pages: how they are built and escaped, how they
// are recognised, and when a load of one is let through. An address made by ownPageAddress is
// handed to the bridge's origin check, to the recognisers and to the gate, which must agree on its
// exact text. The gate is the one part with state: it is armed with an address, serves it once and
// then refuses it again. The helper here asks the bridge how it would class a page under a given
// base address and list of custom schemes.
bridge::CallOrigin classify(const std::string& base, std::vector<std::string> schemes,
                            const std::string& page) {
  bridge::BridgeConfig config;
  // An empty base keeps the config's default frontend address, which is the third base tried
  // below.
  if (!base.empty()) config.frontendUrl = *shell::parseAbsoluteUrl(base);
  config.customSchemes = std::move(schemes);
  const auto url = shell::parseAbsoluteUrl(page);
  EXPECT_TRUE(url) << page;
  return bridge::classifyOrigin(config, *url);
}

TEST(OwnPages, AreRemoteWhateverTheBaseAddressAndRegisteredSchemes) {
  const std::string offline = ownPageAddress(
      OwnPage::Offline, "https://app.selvaro.be/login?desktop=1", LoadProblem::Refused);
  const std::string crashed =
      ownPageAddress(OwnPage::Crashed, "http://127.0.0.1:8080/", LoadProblem::Other);
  const std::string ownScheme(kOwnPagesScheme);
  // The bases include the very addresses that the two pages carry in their query, so a target that
  // is local must not make the page around it local. Registering the pages' own scheme must not do
  // so either.
  for (const std::string& base : {std::string("https://app.selvaro.be/"),
                                  std::string("http://127.0.0.1:8080/"), std::string()}) {
    for (const auto& schemes :
         {std::vector<std::string>{"ipc"}, std::vector<std::string>{"ipc", ownScheme}}) {
      for (const auto& page : {offline, crashed}) {
        EXPECT_FALSE(classify(base, schemes, page).isLocal()) << page << " with base " << base;
      }
    }
  }
  // The check itself tells local from remote: the platform's page is local.
  EXPECT_TRUE(classify("https://app.selvaro.be/", {"ipc"}, "https://app.selvaro.be/login?desktop=1")
                  .isLocal());
}

TEST(OwnPages, AddressCarriesTheEscapedTargetAndTheReason) {
  const std::string page = ownPageAddress(
      OwnPage::Offline, "https://app.selvaro.be/invoices?id=7&q=a b#top", LoadProblem::NotFound);
  // The target's own "&" and "#" have to be escaped: left bare, "&q=" would read as a second
  // parameter of the page and "#top" would end the query before the reason.
  EXPECT_EQ(page,
            "selvaro-page://own/offline?address=https%3A%2F%2Fapp.selvaro.be%2Finvoices%3Fid%3D7%"
            "26q%3Da%20b%23top&reason=not-found");
  EXPECT_TRUE(isOwnPage(page));
  EXPECT_TRUE(isOwnPage(page, OwnPage::Offline));
  EXPECT_FALSE(isOwnPage(page, OwnPage::Crashed));
  EXPECT_TRUE(isOwnPage(ownPageAddress(OwnPage::Crashed, "https://x/", LoadProblem::Other),
                        OwnPage::Crashed));
  // Near misses: the right scheme without a page, the right scheme with another host, and a scheme
  // one letter longer.
  for (const char* other :
       {"https://app.selvaro.be/", "selvaro-page://own", "selvaro-page://other/offline",
        "selvaro-pages://own/offline", "", "about:blank"}) {
    EXPECT_FALSE(isOwnPage(other)) << other;
  }
}

TEST(OwnPages, TheOfflinePageSpeaksForThePlatformsServerOnly) {
  const struct {
    const char* address;
    Site site;
  } cases[] = {
      {"https://app.selvaro.be/invoices/7", Site::Platform},
      {"https://APP.selvaro.be:443/", Site::Platform},  // the origin as URLs compare it
      {"http://app.selvaro.be/", Site::Other},          // another scheme is another origin
      {"https://app.selvaro.be:8443/", Site::Other},
      {"https://pay.example.com/3ds", Site::Other},
      {"https://app.selvaro.be.example.com/", Site::Other},
      {"not an address", Site::Other},
      {"", Site::Other},
  };
  // Scheme, host and port are compared as parsed, not as text. A plain prefix test would take
  // app.selvaro.be.example.com for the platform, and would miss the upper-case host with its
  // default port 443. An address that does not parse counts as Other.
  for (const auto& c : cases) {
    EXPECT_EQ(siteOf(c.address, "https://app.selvaro.be"), c.site) << c.address;
  }
  EXPECT_EQ(ownPageAddress(OwnPage::Offline, "https://pay.example.com/", LoadProblem::Refused,
                           Site::Other),
            "selvaro-page://own/offline?address=https%3A%2F%2Fpay.example.com%2F&reason=refused"
            "&site=other");
  // Only the offline page says whose it is.
  EXPECT_EQ(ownPageAddress(OwnPage::Crashed, "https://x/", LoadProblem::Other, Site::Other),
            "selvaro-page://own/crashed?address=https%3A%2F%2Fx%2F");
}

TEST(OwnPages, EveryAddressOfTheSchemeIsTheSchemes) {
  for (const char* own : {"selvaro-page://own/offline?address=x", "SELVARO-PAGE://own/crashed",
                          "Selvaro-Page:x", "selvaro-page://other/offline", "selvaro-page:"}) {
    EXPECT_TRUE(isOwnPagesScheme(own)) << own;
  }
  for (const char* other : {"https://own/offline", "selvaro-pages://own/offline", "selvaro-page",
                            "about:blank", "", "x-selvaro-page://own/offline"}) {
    EXPECT_FALSE(isOwnPagesScheme(other)) << other;
  }
}

TEST(OwnPages, TheGateLetsOnlyTheArmedAddressPassAndServesItsDocumentOnce) {
  const std::string page =
      ownPageAddress(OwnPage::Offline, "https://app.selvaro.be/", LoadProblem::Refused);
  const std::string forged =
      ownPageAddress(OwnPage::Offline, "https://evil.example/", LoadProblem::Refused);
  OwnPageGate gate;
  // Unarmed: nothing of the scheme, everything else.
  EXPECT_FALSE(gate.admits(page));
  EXPECT_FALSE(gate.takeDocument(page));
  EXPECT_TRUE(gate.admits("https://app.selvaro.be/"));

  gate.arm(page);
  EXPECT_TRUE(gate.admits(page));
  // The gate compares the whole text: another target, one parameter more, one character less, or
  // the 12 letters of the scheme in upper case all fail. These failed tries must not use up the
  // arming, as the real address is still served after them.
  for (const std::string& near : {forged, page + "&site=other", page.substr(0, page.size() - 1),
                                  std::string("SELVARO-PAGE") + page.substr(12)}) {
    EXPECT_FALSE(gate.admits(near)) << near;
    EXPECT_FALSE(gate.takeDocument(near)) << near;
  }
  // Taking the document is what ends the arming; the successful admits call above left it in
  // place.
  EXPECT_TRUE(gate.takeDocument(page));
  // Served once: the same address again is a page's doing.
  EXPECT_FALSE(gate.admits(page));
  EXPECT_FALSE(gate.takeDocument(page));

  // An address already served can be armed again, and disarm withdraws it before anything was
  // taken.
  gate.arm(page);
  gate.disarm();
  EXPECT_FALSE(gate.admits(page));
}

}  // namespace
}  // namespace selvaro::platform::gtk
