// The page's web content process dies: the window stays, the page comes back and the bridge
// works with the same key; a page that keeps crashing waits for the user.
#include <gtest/gtest.h>

#include "e2e/everyday/everyday_support.hpp"
#include "support/e2e_fixture.hpp"
#include "support/wait.hpp"

namespace selvaro::testing {
namespace {

class CrashE2E : public E2ETest<> {
 protected:
  void SetUp() override {
    server_.page("/", kLedgerPage);
    startHost();
  }

  // Kills the web process and waits for the page to be loaded again.
  void crashAndWaitForReload(int loadsAfter) {
    ASSERT_TRUE(killWebProcess(host_->pid()));
    ASSERT_TRUE(
        waitForPage(*host_, "sessionStorage.loads === '" + std::to_string(loadsAfter) + "'"))
        << host_->stderrText();
  }
};

TEST_F(CrashE2E, KilledWebProcessReloadsThePageAndTheBridgeWorks) {
  crashAndWaitForReload(2);
  EXPECT_TRUE(host_->window().visible);
  // A listen lands only in a document the new web process's page link announced.
  EXPECT_EQ(eval(R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const handler = I.transformCallback(() => {});
    return [await I.invoke('plugin:app|name'),
            typeof await I.invoke('plugin:event|listen',
                                  { event: 'after-crash', target: { kind: 'Any' }, handler })];
  )JS"),
            nlohmann::json::array({"Selvaro", "number"}));
  const std::string diagnostics = host_->stderrText();
  EXPECT_NE(diagnostics.find("the page's web process crashed; reloading " + server_.url("/")),
            std::string::npos)
      << diagnostics;
}

TEST_F(CrashE2E, TheThirdCrashWithinAMinuteShowsTheReloadPage) {
  crashAndWaitForReload(2);
  crashAndWaitForReload(3);
  ASSERT_TRUE(killWebProcess(host_->pid()));
  ASSERT_TRUE(waitForPage(*host_, "location.href.startsWith('selvaro-page://own/crashed')"))
      << host_->stderrText();
  ASSERT_TRUE(waitForPage(*host_, "document.getElementById('again').textContent === 'Reload'"));
  const nlohmann::json text = eval("return document.body.innerText;");
  ASSERT_TRUE(text.is_string());
  EXPECT_NE(text.get<std::string>().find("The page stopped working"), std::string::npos);
  EXPECT_EQ(eval("return document.getElementById('address').textContent;"), server_.url("/"));
  EXPECT_EQ(server_.requestsFor("/").size(), 3u) << "reloaded after the third crash";

  // Its answer may go with the page the click replaces.
  host_->eval("document.getElementById('again').click(); return true;");
  ASSERT_TRUE(waitForPage(*host_, "sessionStorage.loads === '4'")) << host_->stderrText();
  // Back on the page that crashed, in its own place in the history.
  EXPECT_EQ(eval("return [location.href, history.length,"
                 " await window.__BRIDGE_INTERNALS__.invoke('plugin:app|name')];"),
            nlohmann::json::array({server_.url("/"), 2, "Selvaro"}));

  // The program's page is still the next entry, but the page cannot go forward to it: only the
  // program shows it. The refusal written is the barrier.
  const nlohmann::json marker = eval("return window.marker;");
  ASSERT_TRUE(host_->eval("history.forward(); return 1;"));
  ASSERT_TRUE(waitUntil([&] {
    return host_->stderrText().find(
               "refused a page's way to the program's own page "
               "selvaro-page://own/crashed") != std::string::npos;
  })) << host_->stderrText();
  EXPECT_EQ(eval("return [location.href, window.marker];"),
            nlohmann::json::array({server_.url("/"), marker}));
}

}  // namespace
}  // namespace selvaro::testing
