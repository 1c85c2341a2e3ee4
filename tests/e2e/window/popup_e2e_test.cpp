// Windows a page opens by itself (links with a target the link opener leaves alone, Ctrl and
// middle clicks, window.open), clicked for real: each is a plain browser window beside its
// opener that shares its session and talks back through window.opener, without the bridge.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "support/e2e_fixture.hpp"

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
<button id="impostor">Impostor</button>
<script>
  // Nobody clicked: the popup blocker refuses this one.
  window.unasked = window.open('/popup?unasked') === null;
  window.messages = [];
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
  // A payment flow asks its server first, then opens its window.
  document.getElementById('pay').addEventListener('click', async () => {
    await fetch('/ping');
    window.payment = window.open('/popup?pay', 'payment', 'width=400,height=300');
  });
  window.centre = (id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  };
</script></body></html>)";

constexpr const char* kPopup = R"(<!doctype html><html><head><title>Popup</title></head><body>
<script>
  document.title = 'Popup ' + location.search.slice(1);
  if (window.opener) window.opener.postMessage('hello from ' + location.search.slice(1), '*');
  window.addEventListener('message', (e) => { if (e.data === 'close') window.close(); });
</script></body></html>)";

class PopupE2E : public E2ETest<> {
 protected:
  void SetUp() override {
    server_.page("/", kPage);
    server_.page("/popup", kPopup);
    server_.page("/ping", "pong");
    startHost();
  }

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

  json popups() { return host_->request({{"op", "popups"}}).value_or(json::array()); }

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
};

TEST_F(PopupE2E, EveryWayOfAskingForAWindowOpensOneThatLoadsAndTalksBack) {
  click("signin");
  const json signin = waitForPopup("Popup signin");
  EXPECT_EQ(signin.value("width", 0), 420);
  EXPECT_EQ(signin.value("height", 0), 360);
  EXPECT_TRUE(waitForMessage("hello from signin")) << "window.opener reaches the page";

  click("pay");
  waitForPopup("Popup pay");
  EXPECT_TRUE(waitForMessage("hello from pay"));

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

  click("pay");
  waitForPopup("Popup pay");
  ASSERT_TRUE(host_->closeWindow());
  EXPECT_THAT(host_->wait(15s), Optional(0)) << host_->stderrText();
}

}  // namespace
}  // namespace selvaro::testing
