// The real program in the real web view: window, user agent, download notice, profile, exit.
#include <gtest/gtest.h>
#include <signal.h>

#include "support/e2e_fixture.hpp"

namespace selvaro::testing {
namespace {

// The links use fragment targets, so a click changes only location.hash and the document stays
// loaded with its pageClicks array and any notices. The image lies inside the pdf link, so a click
// on it has to bubble up to reach the link.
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

class WindowE2E : public E2ETest<> {
 protected:
  void SetUp() override {
    // Max-Age makes this a persistent cookie; without it, it would be a session cookie and need
    // not outlive the process, which the restart test depends on.
    server_.page("/", kPage, {{"Set-Cookie", "session=kept-7; Max-Age=86400; Path=/"}});
  }

  // Clicks an element as the user would (the event bubbles through the document) and reports
  // the notices present right after the click.
  nlohmann::json clickAndCountNotices(const std::string& id) {
    // click() dispatches synchronously, so the document's listeners have finished before the count
    // is taken. Only direct children of body are counted. The id goes into the script unescaped
    // and must name an existing element, or the script throws on null.
    return eval("document.getElementById('" + id +
                "').click();"
                "return [...document.body.children].filter(e => e.textContent.includes("
                "'Download started - check your Downloads folder')).length;");
  }
};

TEST_F(WindowE2E, WindowHasItsTitleSizesMinimumAndIcon) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  const auto w = host_->window();
  ASSERT_TRUE(w.exists);
  EXPECT_EQ(w.title, "Selvaro - Belgian Invoicing");
  EXPECT_EQ(w.width, 1400);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.minWidth, 1024);
  EXPECT_EQ(w.minHeight, 700);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.iconIsDefault);
  // The viewport equals the full window size, so 1400 by 900 is the area left to the page.
  EXPECT_EQ(eval("return [window.innerWidth, window.innerHeight];"),
            nlohmann::json::parse("[1400, 900]"));
}

TEST_F(WindowE2E, UserAgentIsTheWholeStringForServerAndPage) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  const auto first = server_.requestsFor("/");
  ASSERT_FALSE(first.empty());
  // Checking the first request shows that the string is already set when the initial load goes
  // out, not just later. Equality rules out any engine default around it.
  EXPECT_EQ(first.front().header("user-agent"), "Selvaro-Desktop/1.0");
  EXPECT_EQ(eval("return navigator.userAgent;"), "Selvaro-Desktop/1.0");
}

TEST_F(WindowE2E, NoPublicHostApiGlobal) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  // getOwnPropertyNames also lists non-enumerable globals, which a plain key listing would miss.
  EXPECT_EQ(eval("return Object.getOwnPropertyNames(window).filter("
                 "n => /^__BRIDGE__$|^__TAURI__$/.test(n));"),
            nlohmann::json::array());
}

TEST_F(WindowE2E, DownloadLinkShowsTheNoticeForFourSecondsAndTheLinkStillWorks) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  // The notice is evaluated once the first document has loaded; give it a moment to land.
  ASSERT_EQ(eval("for (let i = 0; i < 100 && !document.head.querySelector('style'); i++)"
                 "  await new Promise(r => setTimeout(r, 50));"
                 "return !!document.head.querySelector('style');"),
            true);

  // The observer watches only the children of body, which is enough because the notice was found
  // among them. The style object stays readable after the notice is removed. The 15 s limit is
  // well above the 6000 ms bound, so a notice that stays 8 s, say, still returns a measured time.
  nlohmann::json timing = eval(R"(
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
  ASSERT_TRUE(timing.is_object());
  EXPECT_EQ(timing["shown"], true);
  // The bounds allow 100 ms below the nominal 4 seconds and 2 seconds above it for a slow machine.
  EXPECT_GE(timing["ms"].get<double>(), 3900);
  EXPECT_LE(timing["ms"].get<double>(), 6000);
  EXPECT_EQ(timing["position"], "fixed");
  EXPECT_EQ(timing["bottom"], "20px");
  EXPECT_EQ(timing["right"], "20px");
  EXPECT_EQ(timing["zIndex"], "99999");
  // The link's own action and the page's own listener still ran.
  EXPECT_EQ(timing["hash"], "#invoice-7.pdf");
  // A single entry shows that the page's listener ran exactly once for the click.
  EXPECT_EQ(timing["clicks"], nlohmann::json::parse(R"(["pdf"])"));
}

TEST_F(WindowE2E, OnlyDownloadTargetsShowTheNotice) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  ASSERT_TRUE(
      host_->eval("for (let i = 0; i < 100 && !document.head.querySelector('style'); i++)"
                  "  await new Promise(r => setTimeout(r, 50));"));
  struct Case {
    std::string id;
    // Total on the page after this click, not the number it added.
    int notices;
  };
  // Cumulative counts: each notice stays for 4 seconds.
  for (const auto& c : std::vector<Case>{
           {"button", 0}, {"plain", 0}, {"pdf-img", 1}, {"dl-button", 2}, {"pdf", 3}}) {
    // The order of the cases matters: pdf-img brings the total to 1, dl-button to 2 and pdf to 3.
    // The last count holds only while the first notice is still up, so slow steps added to this
    // loop would break it.
    EXPECT_EQ(clickAndCountNotices(c.id), c.notices) << c.id;
  }
}

TEST_F(WindowE2E, CtrlPlusMinusAndWheelLeaveThePageZoomAlone) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  // The listeners must be in place before the input is sent, since the key count below relies on
  // them.
  ASSERT_TRUE(
      host_->eval("window.wheels = 0; window.keys = [];"
                  "addEventListener('wheel', () => window.wheels++);"
                  "addEventListener('keydown', e => window.keys.push(e.key));"));
  // Five key names, matching the five keydown events awaited below; adding a name means changing
  // both numbers there.
  for (const char* key : {"plus", "equal", "minus", "KP_Add", "KP_Subtract"}) {
    ASSERT_TRUE(host_->request({{"op", "ctrl-key"}, {"key", key}}));
  }
  ASSERT_TRUE(host_->request({{"op", "ctrl-wheel"}, {"up", true}}));
  ASSERT_TRUE(host_->request({{"op", "ctrl-wheel"}, {"up", false}}));
  // The input reached the page (so it was really delivered) ...
  EXPECT_EQ(eval("for (let i = 0; i < 40 && window.keys.length < 5; i++)"
                 "  await new Promise(r => setTimeout(r, 50));"
                 "return window.keys.length;"),
            5);
  // ... and the zoom did not move.
  EXPECT_EQ(host_->request({{"op", "zoom"}}).value_or(0.0), 1.0);
  EXPECT_EQ(eval("return window.devicePixelRatio;"), 1);
}

TEST_F(WindowE2E, DeveloperToolsAreOff) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  // F12 opens nothing: no inspector window appears besides `main`.
  ASSERT_TRUE(host_->request({{"op", "ctrl-key"}, {"key", "F12"}}));
  auto extras = host_->request({{"op", "devtools"}});
  ASSERT_TRUE(extras) << extras.error();
  EXPECT_EQ((*extras)["developerExtras"], false);
  EXPECT_EQ((*extras)["inspectorAttached"], false);
  EXPECT_EQ((*extras)["toplevels"], 1);
}

TEST_F(WindowE2E, CookiesSurviveARestartWithTheSameProfile) {
  // The first run ends as the user ends it; the second starts on the profile it left.
  ASSERT_NO_FATAL_FAILURE(startHost());
  ASSERT_TRUE(host_->closeWindow());
  // The first process must have exited before the second starts on the same profile.
  EXPECT_EQ(host_->wait(20s), 0) << host_->stderrText();
  ASSERT_NO_FATAL_FAILURE(startHost());
  // The server runs across both starts, so its list holds the requests of both: the front is from
  // the first run, the back from the second.
  const auto requests = server_.requestsFor("/");
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests.front().header("cookie"), "");
  // A browser sends back only name and value, so Max-Age and Path do not appear.
  EXPECT_EQ(requests.back().header("cookie"), "session=kept-7");
}

TEST_F(WindowE2E, ClosingTheWindowEndsTheProcessWithStatusZero) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  ASSERT_TRUE(host_->closeWindow());
  EXPECT_EQ(host_->wait(20s), 0) << host_->stderrText();
}

TEST_F(WindowE2E, SigtermEndsTheProcessCleanly) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  ::kill(host_->pid(), SIGTERM);
  // Unhandled, SIGTERM would kill the process by signal; status zero means it caught the signal
  // and exited by itself.
  EXPECT_EQ(host_->wait(20s), 0) << host_->stderrText();
}

}  // namespace
}  // namespace selvaro::testing
