// Windows a page opens by itself (links with a target the link opener leaves alone, Ctrl and
// middle clicks, window.open), clicked for real: each is a plain browser window beside its
// opener that shares its session and talks back through window.opener, without the bridge. One
// window for each click or key press, none for a frame the user never touched, each on the
// screen's work area and never full screen, with a bar of the program's own saying whose page it
// is; the program's window shows that bar too whenever its page is not the platform's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "e2e/page_menus/x_pointer.hpp"
#include "support/e2e_fixture.hpp"
#include "support/wait.hpp"

namespace selvaro::testing {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::Optional;

constexpr const char* kPage = R"(<!doctype html><html><head><title>Invoices</title><style>
  a, button { display: block; width: 240px; height: 32px; margin: 6px; }
</style></head><body>
<a id="blob" target="_blank">Invoice 42 (PDF)</a>
<a id="named" href="/popup?named" target="report">Yearly report</a>
<a id="plain" href="/popup?modified">Customers</a>
<button id="signin">Sign in</button>
<button id="pay">Pay</button>
<button id="paynow">Pay now</button>
<button id="impostor">Impostor</button>
<button id="flood">Flood</button>
<a id="both" href="/popup?modified-both">Both</a>
<button id="huge">Huge</button>
<button id="corner">Corner</button>
<button id="elsewhere">Elsewhere</button>
<button id="work">Work</button>
<button id="delegate">Delegate</button>
<script>
  // Nobody clicked: the popup blocker refuses this one.
  window.unasked = window.open('/popup?unasked') === null;
  window.messages = [];
  window.foreign = new URLSearchParams(location.search).get('foreign');
  window.addEventListener('message', (e) => window.messages.push(e.data));
  // How web applications hand out what they generate: a blob: address in a new window.
  const invoice = '<!doctype html><title>Invoice 42</title><p>the invoice';
  document.getElementById('blob').href =
      URL.createObjectURL(new Blob([invoice], {type: 'text/html'}));
  document.getElementById('signin').addEventListener('click', () => {
    window.signin = window.open('/popup?signin', 'signin', 'width=420,height=360');
  });
  // A popup that names itself after the program's window.
  document.getElementById('impostor').addEventListener('click', () => {
    window.open('/popup?impostor', 'main', 'width=300,height=200');
  });
  // A payment flow that asks its server first and opens its window after that: refused, as in
  // Safari. The one that opens it in the click handler itself gets it.
  document.getElementById('pay').addEventListener('click', async () => {
    await fetch('/ping');
    window.payment = window.open('/popup?pay', 'payment', 'width=400,height=300');
  });
  document.getElementById('paynow').addEventListener('click', () => {
    window.paymentNow = window.open('/popup?paynow', 'paynow', 'width=400,height=300');
  });
  // One click, forty windows asked for.
  document.getElementById('flood').addEventListener('click', () => {
    window.floods = (window.floods || 0) + 1;
    const round = [];
    for (let i = 0; i < 40; ++i) {
      // Names of their own: a window of a name already open would only be navigated.
      const name = 'flood' + window.floods + '-' + i;
      round.push(window.open('/popup?' + name, name, 'width=300,height=200'));
    }
    window.flood = round;
  });
  // A link that opens a window from its click handler, clicked with Ctrl as well.
  document.getElementById('both').addEventListener('click', () => {
    window.both = window.open('/popup?both-script', 'both', 'width=300,height=200');
  });
  document.getElementById('huge').addEventListener('click', () => {
    window.open('/popup?huge', 'huge', 'left=-500,top=-500,width=9000,height=9000,fullscreen=yes');
  });
  document.getElementById('corner').addEventListener('click', () => {
    window.open('/popup?corner', 'corner', 'left=5000,top=5000,width=400,height=300');
  });
  document.getElementById('elsewhere').addEventListener('click', () => {
    window.open(window.foreign + '/redirect', 'elsewhere', 'width=500,height=400');
  });
  // A click that opens nothing itself, while a frame of another site keeps trying.
  document.getElementById('work').addEventListener('click', (event) => {
    window.worked = { trusted: event.isTrusted, tries: window.tries };
  });
  // The page hands its click to that frame, which asks for forty windows.
  document.getElementById('delegate').addEventListener('click', () => {
    document.getElementById('helper').contentWindow.postMessage('open', '*');
  });
  window.tries = 0;
  window.frameOpened = 0;
  window.addEventListener('message', (e) => {
    if (e.data && e.data.tries !== undefined) {
      window.tries = e.data.tries;
      window.frameOpened = e.data.opened;
    }
    if (e.data && e.data.helper !== undefined) window.helperOpened = e.data.helper;
  });
  window.centre = (id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  };
</script></body></html>)";

// Frames of another site: one tries to open a window every few milliseconds on its own, the
// other asks for forty when its parent tells it to. Each reports to its parent.
constexpr const char* kFrame = R"(<!doctype html><html><body><script>
  let tries = 0;
  let opened = 0;
  if (location.search === '?tryer') {
    setInterval(() => {
      ++tries;
      if (window.open('/popup?frame' + tries, 'frame' + tries, 'width=300,height=200')) ++opened;
      parent.postMessage({ tries, opened }, '*');
    }, 10);
  }
  window.addEventListener('message', (e) => {
    if (e.data !== 'open') return;
    let helper = 0;
    for (let i = 0; i < 40; ++i) {
      if (window.open('/popup?helper' + i, 'helper' + i, 'width=300,height=200')) ++helper;
    }
    parent.postMessage({ helper }, '*');
  });
</script></body></html>)";

constexpr const char* kFrames = R"(<iframe id="tryer"></iframe><iframe id="helper"></iframe>
<script>
  document.getElementById('tryer').src = window.foreign + '/frame?tryer';
  document.getElementById('helper').src = window.foreign + '/frame?helper';
</script>)";

constexpr const char* kPopup = R"(<!doctype html><html><head><title>Popup</title></head><body>
<button id="full" style="display: block; width: 200px; height: 40px">Full screen</button>
<script>
  document.title = 'Popup ' + location.search.slice(1);
  window.centre = (id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  };
  document.getElementById('full').addEventListener('click', () => {
    document.documentElement.requestFullscreen().then(
        () => { window.fullscreen = 'entered'; }, () => { window.fullscreen = 'refused'; });
  });
  if (window.opener) window.opener.postMessage('hello from ' + location.search.slice(1), '*');
  window.addEventListener('message', (e) => { if (e.data === 'close') window.close(); });
</script></body></html>)";

class PopupE2E : public E2ETest<> {
 public:
  // The server's threads end with it; none may still wait at the gate.
  ~PopupE2E() override { openGate(); }

 protected:
  void SetUp() override {
    server_.page("/", kPage);
    server_.page("/frames", std::string(kPage) + kFrames);
    server_.page("/popup", kPopup);
    server_.page("/ping", "pong");
    foreign_.page("/popup", kPopup);
    foreign_.page("/frame", kFrame);
    // Answers only when the test lets it, so a navigation to it stays asked for and not shown.
    foreign_.route("/slow", [gate = gate_](const HttpRequestRecord&) {
      std::unique_lock lock(gate->mutex);
      ++gate->asked;
      gate->changed.notify_all();
      gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate->open; });
      return HttpReply{.status = 200,
                       .contentType = "text/html",
                       .headers = {},
                       .body = "<!doctype html><title>slow</title>"};
    });
    foreign_.route("/redirect", [this](const HttpRequestRecord&) {
      return HttpReply{.status = 302,
                       .contentType = "text/plain",
                       .headers = {{"Location", server_.url("/popup?after")}},
                       .body = {}};
    });
    startHost("/?foreign=" + foreignOrigin());
  }

  std::string foreignOrigin() const {
    const std::string root = foreign_.url("/");
    return root.substr(0, root.size() - 1);
  }
  std::string origin() const {
    const std::string root = server_.url("/");
    return root.substr(0, root.size() - 1);
  }
  // How many popups there are now, shown or not: each `create` the program answered made one.
  std::size_t popupCount() { return popups().size(); }

  json run(const std::string& body, const std::string& popup = {}) {
    json message{{"op", "eval"}, {"js", body}};
    if (!popup.empty()) message["popup"] = popup;
    auto result = host_->request(message);
    EXPECT_TRUE(result) << result.error() << "\n" << host_->stderrText();
    return result ? *result : json("<failed>");
  }

  // A real click on the element, as the user makes it.
  void click(const std::string& element, json how = json::object()) {
    const json at = run("return window.centre('" + element + "');");
    ASSERT_TRUE(at.is_array()) << at.dump();
    how["op"] = "pointer";
    how["x"] = at[0];
    how["y"] = at[1];
    ASSERT_TRUE(host_->request(how)) << host_->stderrText();
  }

  // A click with the real pointer through the display server, on the element of `main` or of
  // the popup of that name.
  void realClick(const std::string& element, const std::string& popup = {}) {
    ASSERT_TRUE(pointer_.usable()) << "no X display";
    const json at = run("return window.centre('" + element + "');", popup);
    ASSERT_TRUE(at.is_array()) << at.dump();
    json ask{{"op", "view-origin"}};
    if (!popup.empty()) ask["popup"] = popup;
    const auto origin = host_->request(ask);
    ASSERT_TRUE(origin) << origin.error() << "\n" << host_->stderrText();
    pointer_.moveTo((*origin)["x"].get<int>() + at[0].get<int>(),
                    (*origin)["y"].get<int>() + at[1].get<int>());
    pointer_.click();
  }

  json popups() { return host_->request({{"op", "popups"}}).value_or(json::array()); }
  json mainBar() { return host_->request({{"op", "address-bar"}}).value_or(json()); }

  // The popup whose page has this title, once it is shown.
  json waitForPopup(const std::string& title) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& popup : popups()) {
        if (popup.value("title", "") == title && popup.value("visible", false)) return popup;
      }
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "no popup titled " << title << ": " << popups().dump() << "\n"
                  << host_->stderrText();
    return json();
  }

  bool waitForMessage(const std::string& text) {
    return waitForPage(*host_, "window.messages.includes(" + json(text).dump() + ")", 15s);
  }

  // The address bar of the popup of that name once it says `text`.
  json waitForPopupBar(const std::string& name, const std::string& text) {
    json bar = json::object();
    waitUntil(
        [&] {
          for (const auto& popup : popups()) {
            if (popup.value("name", "") == name) bar = popup["addressBar"];
          }
          return bar.value("text", "") == text && bar.value("shown", false);
        },
        15s);
    return bar;
  }

  void openGate() {
    {
      std::lock_guard lock(gate_->mutex);
      gate_->open = true;
    }
    gate_->changed.notify_all();
  }
  bool waitForSlowAsked() {
    std::unique_lock lock(gate_->mutex);
    return gate_->changed.wait_for(lock, std::chrono::seconds(30),
                                   [&] { return gate_->asked > 0; });
  }

  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int asked = 0;
    bool open = false;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  HttpServer foreign_;  // another site: another port is another origin
  XPointer pointer_;
};

TEST_F(PopupE2E, EveryWayOfAskingForAWindowOpensOneThatLoadsAndTalksBack) {
  click("signin");
  waitForPopup("Popup signin");
  // The page gets the size it asked for; the program's bar comes on top of it.
  EXPECT_EQ(run("return [innerWidth, innerHeight];", "popup-1"), json::array({420, 360}));
  const json signin = waitForPopup("Popup signin");
  EXPECT_EQ(signin.value("width", 0), 420);
  EXPECT_EQ(signin.value("height", 0), 360 + signin["addressBar"].value("viewTop", -1))
      << signin.dump();
  EXPECT_TRUE(waitForMessage("hello from signin")) << "window.opener reaches the page";

  // Asked for after an await, the window is refused, as Safari refuses it; opened in the click
  // handler itself, it opens.
  click("pay");
  ASSERT_TRUE(waitForPage(*host_, "window.payment !== undefined"));
  EXPECT_EQ(run("return window.payment === null;"), true);
  click("paynow");
  waitForPopup("Popup paynow");
  EXPECT_TRUE(waitForMessage("hello from paynow"));
  for (const auto& popup : popups()) EXPECT_NE(popup.value("title", ""), "Popup pay");

  click("blob");
  const json invoice = waitForPopup("Invoice 42");
  EXPECT_TRUE(invoice.value("uri", "").starts_with("blob:")) << invoice.dump();

  click("named");
  waitForPopup("Popup named");

  // Ctrl and middle clicks open the address on its own, as a new tab would: no opener.
  click("plain", {{"ctrl", true}});
  const json modified = waitForPopup("Popup modified");
  EXPECT_EQ(run("return window.opener === null;", modified.value("name", "")), true);
  click("plain", {{"button", 2}});
  const auto opened = [&] {
    int count = 0;
    for (const auto& popup : popups()) count += popup.value("title", "") == "Popup modified";
    return count;
  };
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (opened() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(opened(), 2) << popups().dump();
  EXPECT_EQ(run("return location.pathname;"), "/") << "the page itself stayed where it was";

  // Names come from the program, never from the page's window names.
  std::vector<std::string> names;
  for (const auto& popup : popups()) names.push_back(popup.value("name", ""));
  EXPECT_THAT(names, Contains("popup-1"));
  EXPECT_THAT(names, ::testing::Not(Contains("signin")));
}

TEST_F(PopupE2E, APopupsCallsAreItsOwnAndRefusedAndTheBlockerStillRefusesWhatNobodyAskedFor) {
  click("signin");
  waitForPopup("Popup signin");
  // The engine runs the opener's page scripts in a popup too; the call arrives under the
  // popup's own label, which the allow-list grants nothing.
  EXPECT_EQ(run(R"(try {
                     await window.__BRIDGE_INTERNALS__.invoke('plugin:window|minimize');
                     return 'answered';
                   } catch (error) { return String(error); })",
                "popup-1"),
            "Command plugin:window|minimize not allowed by ACL");
  EXPECT_FALSE(host_->window().minimized);
  // The opener's own calls still work as before.
  EXPECT_EQ(run("return await window.__BRIDGE_INTERNALS__.invoke('plugin:window|is_minimized');"),
            false);

  // A popup whose page names its window "main" is still the program's "popup-2" to the bridge.
  click("impostor");
  const json impostor = waitForPopup("Popup impostor");
  EXPECT_EQ(impostor.value("name", ""), "popup-2");
  EXPECT_EQ(run(R"(try {
                     await window.__BRIDGE_INTERNALS__.invoke('plugin:window|minimize');
                     return 'answered';
                   } catch (error) { return String(error); })",
                "popup-2"),
            "Command plugin:window|minimize not allowed by ACL");
  EXPECT_FALSE(host_->window().minimized);

  EXPECT_EQ(run("return window.unasked;"), true);
  for (const auto& popup : popups()) EXPECT_NE(popup.value("title", ""), "Popup unasked");
}

TEST_F(PopupE2E, PopupsCloseThemselvesAndGoWithTheirOpener) {
  click("signin");
  waitForPopup("Popup signin");
  run("window.signin.postMessage('close', '*'); return null;");
  ASSERT_TRUE(waitForPage(*host_, "window.signin.closed"));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!popups().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(popups(), json::array());

  click("paynow");
  waitForPopup("Popup paynow");
  ASSERT_TRUE(host_->closeWindow());
  EXPECT_THAT(host_->wait(15s), Optional(0)) << host_->stderrText();
}

TEST_F(PopupE2E, OneClickOrKeyPressOpensOneWindowHoweverOftenThePageAsks) {
  realClick("flood");
  // The handler ran to its end, so every one of its requests has had its answer.
  ASSERT_TRUE(waitForPage(*host_, "window.floods === 1"));
  EXPECT_EQ(run("return window.flood.filter((w) => w !== null).length;"), 1);
  EXPECT_EQ(popupCount(), 1u) << popups().dump();

  // The next click is another activation, worth one window again; and so is a key press.
  click("flood");
  ASSERT_TRUE(waitForPage(*host_, "window.floods === 2"));
  EXPECT_EQ(run("return window.flood.filter((w) => w !== null).length;"), 1);
  EXPECT_EQ(popupCount(), 2u) << popups().dump();
  run("document.getElementById('flood').focus(); return null;");
  ASSERT_TRUE(host_->request({{"op", "key"}, {"key", "Return"}}));
  ASSERT_TRUE(waitForPage(*host_, "window.floods === 3"));
  EXPECT_EQ(run("return window.flood.filter((w) => w !== null).length;"), 1);
  EXPECT_EQ(popupCount(), 3u) << popups().dump();

  // A Ctrl click on a link whose handler opens a window too: the handler's window, no second
  // one for the link.
  click("both", {{"ctrl", true}});
  ASSERT_TRUE(waitForPage(*host_, "window.both !== undefined"));
  waitForPopup("Popup both-script");
  // Barrier: a later click's window, which comes after the link's would have.
  click("signin");
  waitForPopup("Popup signin");
  for (const auto& popup : popups()) EXPECT_NE(popup.value("title", ""), "Popup modified-both");
  EXPECT_EQ(popupCount(), 5u) << popups().dump();
}

TEST_F(PopupE2E, AFrameTheUserNeverTouchedOpensNothingUnlessThePageHandsItTheClick) {
  ASSERT_TRUE(navigate(server_.url("/frames?foreign=" + foreignOrigin())));
  ASSERT_TRUE(waitForPage(*host_, "window.tries > 3")) << "the frame of another site is trying";
  realClick("work");
  ASSERT_TRUE(waitForPage(*host_, "window.worked !== undefined"));
  EXPECT_EQ(run("return window.worked.trusted;"), true) << "a click of the user's";
  // Barrier: the frame has tried many more times since the page had the click.
  ASSERT_TRUE(waitForPage(*host_, "window.tries > window.worked.tries + 50"));
  EXPECT_EQ(run("return window.frameOpened;"), 0);
  EXPECT_EQ(popupCount(), 0u) << popups().dump();

  // What the page does with its own click is its own choice: handed to a frame, it is still one
  // window.
  realClick("delegate");
  ASSERT_TRUE(waitForPage(*host_, "window.helperOpened !== undefined"));
  EXPECT_EQ(run("return window.helperOpened;"), 1);
  EXPECT_EQ(run("return window.frameOpened;"), 0);
  EXPECT_EQ(popupCount(), 1u) << popups().dump();
}

TEST_F(PopupE2E, APopupSaysWhoseItIsInABarThePageCannotReachAndFollowsItsNavigations) {
  realClick("elsewhere");
  // The other site's page first, then, after its redirect, the platform's.
  const json bar = waitForPopupBar("popup-1", "Not secure — " + origin());
  EXPECT_TRUE(bar.value("shown", false)) << bar.dump();
  EXPECT_LE(bar.value("barBottom", 1), bar.value("viewTop", 0)) << "the page starts below it";
  EXPECT_EQ(run("return location.search;", "popup-1"), "?after");

  // Sent on by script to the other site: the bar follows the committed page.
  run("location.href = " + json(foreignOrigin() + "/popup?away").dump() + "; return null;",
      "popup-1");
  waitForPopupBar("popup-1", "Not secure — " + foreignOrigin());
  EXPECT_TRUE(waitForPage(*host_, "true"));  // the opener still answers
  EXPECT_EQ(run("return document.title;", "popup-1"), "Popup away");
}

TEST_F(PopupE2E, TheProgramsWindowShowsTheBarOnAnotherSitesPageAndOnNoneOfThePlatforms) {
  json bar = mainBar();
  EXPECT_TRUE(bar.value("exists", false)) << bar.dump();
  EXPECT_FALSE(bar.value("shown", true)) << "the platform's own page: " << bar.dump();

  // Another site's page only asked for, while the platform's is still shown: no bar yet.
  const std::string slow = foreignOrigin() + "/slow";
  run("setTimeout(() => { location.href = " + json(slow).dump() + "; }, 0); return null;");
  ASSERT_TRUE(waitForSlowAsked());
  // Barrier: the page answers after its process told the program the load had started.
  EXPECT_EQ(run("return location.origin;"), origin()) << "the platform's page is still shown";
  EXPECT_FALSE(mainBar().value("shown", true)) << mainBar().dump();
  openGate();
  ASSERT_TRUE(waitUntil([&] { return mainBar().value("shown", false); })) << mainBar().dump();
  EXPECT_EQ(mainBar().value("text", ""), "Not secure — " + foreignOrigin());

  ASSERT_TRUE(navigate(foreignOrigin() + "/popup?signin"));
  ASSERT_TRUE(waitUntil([&] { return mainBar().value("shown", false); }));
  bar = mainBar();
  EXPECT_EQ(bar.value("text", ""), "Not secure — " + foreignOrigin());
  EXPECT_LE(bar.value("barBottom", 1), bar.value("viewTop", 0));

  ASSERT_TRUE(navigate(server_.url("/?back")));
  ASSERT_TRUE(waitUntil([&] { return !mainBar().value("shown", true); })) << mainBar().dump();
}

TEST_F(PopupE2E, APopupStaysOnTheWorkAreaAndNeverGoesFullScreen) {
  const auto area = host_->request({{"op", "work-area"}});
  ASSERT_TRUE(area) << area.error();
  const int left = (*area)["x"], top = (*area)["y"], right = left + (*area)["width"].get<int>(),
            bottom = top + (*area)["height"].get<int>();
  // Once the window manager has placed it: full screen, or in a frame of its own.
  const auto placed = [&](const std::string& title) {
    json found = json::object();
    EXPECT_TRUE(waitUntil([&] {
      for (const auto& popup : popups()) {
        if (popup.value("title", "") == title) found = popup;
      }
      return found.value("mapped", false) && (found.value("fullscreen", false) ||
                                              found["frame"].value("y", 0) < found.value("y", 0));
    })) << found.dump();
    return found;
  };
  // Asked for far off the screen's corner: moved back onto it.
  click("corner");
  const json corner = placed("Popup corner");
  EXPECT_GE(corner["frame"].value("x", -1), left) << corner.dump();
  EXPECT_GE(corner["frame"].value("y", -1), top) << corner.dump();
  EXPECT_LE(corner.value("x", 0) + corner.value("width", 0), right) << corner.dump();
  EXPECT_LE(corner.value("y", 0) + corner.value("height", 0), bottom) << corner.dump();

  // The page asks for full screen with a click of the user's: whatever the engine answers it,
  // the page fills its web view at most; the window and its bar stay as they are. (The engine
  // answers once the window is full screen, when it makes it so.)
  const std::string name = corner.value("name", "");
  realClick("full", name);
  json answer;
  ASSERT_TRUE(waitUntil([&] {
    answer = run("return window.fullscreen || null;", name);
    return answer.is_string();
  })) << "the page's request was answered";
  for (const auto& popup : popups()) {
    if (popup.value("name", "") != name) continue;
    EXPECT_FALSE(popup.value("fullscreen", true)) << popup.dump();
    EXPECT_EQ(popup.value("width", 0), 400) << popup.dump();
    EXPECT_TRUE(popup["addressBar"].value("shown", false)) << popup.dump();
  }

  // Asked for more than the screen, full screen at that: the work area, framed, with its bar.
  realClick("huge");
  const json huge = placed("Popup huge");
  EXPECT_FALSE(huge.value("fullscreen", true)) << huge.dump();
  EXPECT_LE(huge.value("width", 0), right - left) << huge.dump();
  EXPECT_LE(huge.value("height", 0), bottom - top) << huge.dump();
  EXPECT_GE(huge["frame"].value("x", -1), left) << huge.dump();
  EXPECT_GE(huge["frame"].value("y", -1), top) << huge.dump();
  EXPECT_TRUE(huge["addressBar"].value("shown", false)) << huge.dump();
}

}  // namespace
}  // namespace selvaro::testing
