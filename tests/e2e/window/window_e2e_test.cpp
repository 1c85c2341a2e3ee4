// The real program in the real web view: window, user agent, download notice, profile, exit.
#include <gtest/gtest.h>
#include <signal.h>

#include "support/host_process.hpp"
#include "support/http_server.hpp"

namespace selvaro::testing {
namespace {

constexpr const char* kPage = R"(<!doctype html>
<html><head><title>login</title></head><body>
<a id="pdf" href="#invoice-7.pdf"><img id="pdf-img" alt="pdf" width="10" height="10"></a>
<a id="plain" href="#about">About</a>
<button id="button" type="button">Plain button</button>
<button id="dl-button" type="button" onclick="window.downloads = (window.downloads || 0) + 1; /* download */">Export</button>
<script>
  window.pageClicks = [];
  document.getElementById('pdf').addEventListener('click', () => window.pageClicks.push('pdf'));
</script>
</body></html>)";

class WindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    server.page("/", kPage, {{"Set-Cookie", "session=kept-7; Max-Age=86400; Path=/"}});
  }

  std::unique_ptr<HostProcess> startHost() {
    auto host = HostProcess::start(
        {.url = server.url("/"), .home = home.path(), .extraEnv = {}, .binary = {}});
    EXPECT_TRUE(host);
    EXPECT_TRUE(host->waitLoaded()) << host->stderrText();
    return host;
  }

  // Clicks an element as the user would (the event bubbles through the document) and reports
  // the notices present right after the click.
  nlohmann::json clickAndCountNotices(HostProcess& host, const std::string& id) {
    auto result = host.eval("document.getElementById('" + id +
                            "').click();"
                            "return [...document.body.children].filter(e => e.textContent.includes("
                            "'Download started - check your Downloads folder')).length;");
    EXPECT_TRUE(result) << result.error();
    return result ? *result : nlohmann::json();
  }

  HttpServer server;
  TempDir home;
};

TEST_F(WindowE2E, WindowHasItsTitleSizesMinimumAndIcon) {
  auto host = startHost();
  const auto w = host->window();
  ASSERT_TRUE(w.exists);
  EXPECT_EQ(w.title, "Selvaro - Belgian Invoicing");
  EXPECT_EQ(w.width, 1400);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.minWidth, 1024);
  EXPECT_EQ(w.minHeight, 700);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.iconIsDefault);
  auto inner = host->eval("return [window.innerWidth, window.innerHeight];");
  ASSERT_TRUE(inner) << inner.error();
  EXPECT_EQ(*inner, nlohmann::json::parse("[1400, 900]"));
}

TEST_F(WindowE2E, UserAgentIsTheWholeStringForServerAndPage) {
  auto host = startHost();
  const auto first = server.requestsFor("/");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front().header("user-agent"), "Selvaro-Desktop/1.0");
  auto ua = host->eval("return navigator.userAgent;");
  ASSERT_TRUE(ua) << ua.error();
  EXPECT_EQ(*ua, "Selvaro-Desktop/1.0");
}

TEST_F(WindowE2E, NoPublicHostApiGlobal) {
  auto host = startHost();
  auto globals = host->eval(
      "return Object.getOwnPropertyNames(window).filter(n => /^__BRIDGE__$|^__TAURI__$/.test(n));");
  ASSERT_TRUE(globals) << globals.error();
  EXPECT_EQ(*globals, nlohmann::json::array());
}

TEST_F(WindowE2E, DownloadLinkShowsTheNoticeForFourSecondsAndTheLinkStillWorks) {
  auto host = startHost();
  // The notice is evaluated once the first document has loaded; give it a moment to land.
  auto ready = host->eval(
      "for (let i = 0; i < 100 && !document.head.querySelector('style'); i++)"
      "  await new Promise(r => setTimeout(r, 50));"
      "return !!document.head.querySelector('style');");
  ASSERT_TRUE(ready && *ready == true);

  auto timing = host->eval(R"(
    const start = performance.now();
    document.getElementById('pdf').click();
    const notice = [...document.body.children].find(
        e => e.textContent === '📥 Download started - check your Downloads folder');
    if (!notice) return {shown: false};
    const style = notice.style;
    await new Promise(resolve => {
      new MutationObserver(() => { if (!notice.isConnected) resolve(); })
          .observe(document.body, {childList: true});
    });
    return {shown: true, ms: performance.now() - start, position: style.position,
            bottom: style.bottom, right: style.right, zIndex: style.zIndex,
            hash: location.hash, clicks: window.pageClicks};
  )",
                           15s);
  ASSERT_TRUE(timing) << timing.error();
  EXPECT_EQ((*timing)["shown"], true);
  EXPECT_GE((*timing)["ms"].get<double>(), 3900);
  EXPECT_LE((*timing)["ms"].get<double>(), 6000);
  EXPECT_EQ((*timing)["position"], "fixed");
  EXPECT_EQ((*timing)["bottom"], "20px");
  EXPECT_EQ((*timing)["right"], "20px");
  EXPECT_EQ((*timing)["zIndex"], "99999");
  // The link's own action and the page's own listener still ran.
  EXPECT_EQ((*timing)["hash"], "#invoice-7.pdf");
  EXPECT_EQ((*timing)["clicks"], nlohmann::json::parse(R"(["pdf"])"));
}

TEST_F(WindowE2E, OnlyDownloadTargetsShowTheNotice) {
  auto host = startHost();
  ASSERT_TRUE(
      host->eval("for (let i = 0; i < 100 && !document.head.querySelector('style'); i++)"
                 "  await new Promise(r => setTimeout(r, 50));"));
  struct Case {
    std::string id;
    int notices;
  };
  // Cumulative counts: each notice stays for 4 seconds.
  for (const auto& c : std::vector<Case>{
           {"button", 0}, {"plain", 0}, {"pdf-img", 1}, {"dl-button", 2}, {"pdf", 3}}) {
    EXPECT_EQ(clickAndCountNotices(*host, c.id), c.notices) << c.id;
  }
}

TEST_F(WindowE2E, CtrlPlusMinusAndWheelLeaveThePageZoomAlone) {
  auto host = startHost();
  ASSERT_TRUE(
      host->eval("window.wheels = 0; window.keys = [];"
                 "addEventListener('wheel', () => window.wheels++);"
                 "addEventListener('keydown', e => window.keys.push(e.key));"));
  for (const char* key : {"plus", "equal", "minus", "KP_Add", "KP_Subtract"}) {
    ASSERT_TRUE(host->request({{"op", "ctrl-key"}, {"key", key}}));
  }
  ASSERT_TRUE(host->request({{"op", "ctrl-wheel"}, {"up", true}}));
  ASSERT_TRUE(host->request({{"op", "ctrl-wheel"}, {"up", false}}));
  // The input reached the page (so it was really delivered) ...
  auto seen = host->eval(
      "for (let i = 0; i < 40 && window.keys.length < 5; i++)"
      "  await new Promise(r => setTimeout(r, 50));"
      "return window.keys.length;");
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ(*seen, 5);
  // ... and the zoom did not move.
  EXPECT_EQ(host->request({{"op", "zoom"}}).value_or(0.0), 1.0);
  auto ratio = host->eval("return window.devicePixelRatio;");
  ASSERT_TRUE(ratio);
  EXPECT_EQ(*ratio, 1);
}

TEST_F(WindowE2E, DeveloperToolsAreOff) {
  auto host = startHost();
  // F12 opens nothing: no inspector window appears besides `main`.
  ASSERT_TRUE(host->request({{"op", "ctrl-key"}, {"key", "F12"}}));
  auto extras = host->request({{"op", "devtools"}});
  ASSERT_TRUE(extras) << extras.error();
  EXPECT_EQ((*extras)["developerExtras"], false);
  EXPECT_EQ((*extras)["inspectorAttached"], false);
  EXPECT_EQ((*extras)["toplevels"], 1);
}

TEST_F(WindowE2E, CookiesSurviveARestartWithTheSameProfile) {
  {
    auto host = startHost();
    ASSERT_TRUE(host->closeWindow());
    EXPECT_EQ(host->wait(20s), 0) << host->stderrText();
  }
  auto host = startHost();
  const auto requests = server.requestsFor("/");
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests.front().header("cookie"), "");
  EXPECT_EQ(requests.back().header("cookie"), "session=kept-7");
}

TEST_F(WindowE2E, ClosingTheWindowEndsTheProcessWithStatusZero) {
  auto host = startHost();
  ASSERT_TRUE(host->closeWindow());
  EXPECT_EQ(host->wait(20s), 0) << host->stderrText();
}

TEST_F(WindowE2E, SigtermEndsTheProcessCleanly) {
  auto host = startHost();
  ::kill(host->pid(), SIGTERM);
  EXPECT_EQ(host->wait(20s), 0) << host->stderrText();
}

}  // namespace
}  // namespace selvaro::testing
