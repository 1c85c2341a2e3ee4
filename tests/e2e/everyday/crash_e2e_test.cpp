// The page's web content process dies: the window stays, the page comes back and the bridge
// works with the same key; a page that keeps crashing waits for the user.
#include <gtest/gtest.h>

#include "e2e/everyday/everyday_support.hpp"
#include "support/host_process.hpp"
#include "support/http_server.hpp"

namespace selvaro::testing {
namespace {

class CrashE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    server.page("/", kLedgerPage);
    host = HostProcess::start(
        {.url = server.url("/"), .home = home.path(), .extraEnv = {}, .binary = {}});
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->waitLoaded()) << host->stderrText();
  }

  // Kills the web process and waits for the page to be loaded again.
  void crashAndWaitForReload(int loadsAfter) {
    ASSERT_TRUE(killWebProcess(host->pid()));
    ASSERT_TRUE(waitForPage(*host, "sessionStorage.loads === '" + std::to_string(loadsAfter) + "'"))
        << host->stderrText();
  }

  HttpServer server;
  TempDir home;
  std::unique_ptr<HostProcess> host;
};

TEST_F(CrashE2E, KilledWebProcessReloadsThePageAndTheBridgeWorks) {
  crashAndWaitForReload(2);
  EXPECT_TRUE(host->window().visible);
  // A listen lands only in a document the new web process's page link announced.
  auto name = host->eval(R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const handler = I.transformCallback(() => {});
    return [await I.invoke('plugin:app|name'),
            typeof await I.invoke('plugin:event|listen',
                                  { event: 'after-crash', target: { kind: 'Any' }, handler })];
  )JS");
  ASSERT_TRUE(name) << name.error();
  EXPECT_EQ(*name, nlohmann::json::array({"Selvaro", "number"}));
  const std::string diagnostics = host->stderrText();
  EXPECT_NE(diagnostics.find("the page's web process crashed; reloading " + server.url("/")),
            std::string::npos)
      << diagnostics;
}

TEST_F(CrashE2E, TheThirdCrashWithinAMinuteShowsTheReloadPage) {
  crashAndWaitForReload(2);
  crashAndWaitForReload(3);
  ASSERT_TRUE(killWebProcess(host->pid()));
  ASSERT_TRUE(waitForPage(*host, "location.href.startsWith('selvaro-page://own/crashed')"))
      << host->stderrText();
  ASSERT_TRUE(waitForPage(*host, "document.getElementById('again').textContent === 'Reload'"));
  auto text = host->eval("return document.body.innerText;");
  ASSERT_TRUE(text) << text.error();
  EXPECT_NE(text->get<std::string>().find("The page stopped working"), std::string::npos);
  EXPECT_EQ(host->eval("return document.getElementById('address').textContent;").value_or(""),
            server.url("/"));
  EXPECT_EQ(server.requestsFor("/").size(), 3u) << "reloaded after the third crash";

  host->eval("document.getElementById('again').click(); return true;");
  ASSERT_TRUE(waitForPage(*host, "sessionStorage.loads === '4'")) << host->stderrText();
  // Back on the page that crashed, in its own place in the history.
  auto after = host->eval(
      "return [location.href, history.length,"
      " await window.__BRIDGE_INTERNALS__.invoke('plugin:app|name')];");
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(*after, nlohmann::json::array({server.url("/"), 2, "Selvaro"}));
}

}  // namespace
}  // namespace selvaro::testing
