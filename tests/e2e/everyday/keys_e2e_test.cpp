// The browser keys in the real web view, after the page: reload, find, back and forward, print.
#include <gtest/gtest.h>

#include "e2e/everyday/everyday_support.hpp"
#include "support/e2e_fixture.hpp"

namespace selvaro::testing {
namespace {

using nlohmann::json;

class KeysE2E : public E2ETest<> {
 protected:
  void SetUp() override {
    server_.page("/", kLedgerPage);
    server_.page("/second", kLedgerPage);
    server_.page("/barrier", "ok");
    startHost();
  }

  void press(const std::string& key, json modifiers = json::object()) {
    modifiers["op"] = "key";
    modifiers["key"] = key;
    auto sent = host_->request(modifiers);
    ASSERT_TRUE(sent) << sent.error();
  }

  json findBar() {
    auto bar = host_->request({{"op", "find-bar"}});
    EXPECT_TRUE(bar) << bar.error();
    return bar ? *bar : json();
  }

  bool waitForFindBar(bool open) {
    return pollHost(*host_, {{"op", "find-bar"}},
                    [open](const json& bar) { return bar["open"] == open; })["open"] == open;
  }
};

TEST_F(KeysE2E, F5AndCtrlRReloadUnlessThePageHandlesTheKey) {
  const json first = eval("return window.marker;");
  press("F5");
  ASSERT_TRUE(
      waitForPage(*host_, "sessionStorage.loads === '2' && window.marker !== " + first.dump()));
  press("r", {{"control", true}});
  ASSERT_TRUE(waitForPage(*host_, "sessionStorage.loads === '3'"));

  // The page prevents F5's default: the page got the key, and nothing more happens.
  const json current = eval("window.claimed = ['F5']; return window.marker;");
  const auto requests = server_.requestsFor("/").size();
  press("F5");
  ASSERT_TRUE(waitForPage(*host_, "window.keys.includes('F5')"));
  // Barrier: a later key the page sees, then a round trip to the server from the page.
  press("x");
  ASSERT_TRUE(waitForPage(*host_, "window.keys.includes('x')"));
  EXPECT_EQ(eval("return (await fetch('/barrier')).status;"), 200);
  EXPECT_EQ(eval("return window.marker;"), current);
  EXPECT_EQ(server_.requestsFor("/").size(), requests);
}

TEST_F(KeysE2E, CtrlFFindsAWordInABarOverThePage) {
  const json before = eval("return [innerWidth, innerHeight];");
  press("f", {{"control", true}});
  // The page has the key first; the bar opens once it has let the key go.
  ASSERT_TRUE(waitForFindBar(true));
  ASSERT_TRUE(host_->request({{"op", "type"}, {"text", "quarterly"}}));
  // Found in the page: the match becomes the page's selection.
  ASSERT_TRUE(waitForPage(*host_, "getSelection().toString() === 'quarterly'")) << findBar().dump();
  EXPECT_EQ(findBar()["text"], "quarterly");
  EXPECT_EQ(findBar()["status"], "1 match");
  // The page had Ctrl+F first; the typing went to the bar, not to the page.
  EXPECT_EQ(eval("return window.keys;"), json::array({"f"}));
  // Laid over the page: the web view kept its size and the page saw no resize.
  EXPECT_EQ(eval("return [innerWidth, innerHeight];"), before);
  EXPECT_EQ(eval("return window.resizes;"), 0);

  // Next and previous move between the matches of another word.
  press("a", {{"control", true}});
  ASSERT_TRUE(host_->request({{"op", "type"}, {"text", "invoice"}}));
  ASSERT_TRUE(waitForPage(*host_, "getSelection().toString().toLowerCase() === 'invoice'"))
      << findBar().dump();
  const auto matchAt = [&] {
    return eval(
        "const r = getSelection().getRangeAt(0);"
        "return [r.startContainer.parentElement.id, r.startOffset];");
  };
  const json firstMatch = matchAt();
  press("Return");
  ASSERT_TRUE(waitForPage(*host_,
                          "(() => { const r = getSelection().getRangeAt(0);"
                          " return r.startOffset !== " +
                              firstMatch[1].dump() + " || r.startContainer.parentElement.id !== " +
                              firstMatch[0].dump() + "; })()"));
  press("Return", {{"shift", true}});
  ASSERT_TRUE(waitForPage(*host_,
                          "(() => { const r = getSelection().getRangeAt(0);"
                          " return r.startOffset === " +
                              firstMatch[1].dump() + " && r.startContainer.parentElement.id === " +
                              firstMatch[0].dump() + "; })()"));

  press("Escape");
  EXPECT_TRUE(waitForFindBar(false));
  EXPECT_EQ(eval("return window.resizes;"), 0);
}

TEST_F(KeysE2E, AltLeftAndAltRightGoBackAndForward) {
  // Followed as the user follows a link: a click of the pointer.
  const json link = eval(
      "const r = document.getElementById('second').getBoundingClientRect();"
      "return [r.x + r.width / 2, r.y + r.height / 2];");
  ASSERT_TRUE(host_->request({{"op", "pointer"}, {"x", link[0]}, {"y", link[1]}}));
  ASSERT_TRUE(waitForPage(*host_, "location.pathname === '/second'"));
  press("Left", {{"alt", true}});
  ASSERT_TRUE(waitForPage(*host_, "location.pathname === '/'")) << host_->stderrText();
  press("Right", {{"alt", true}});
  ASSERT_TRUE(waitForPage(*host_, "location.pathname === '/second'"));
  // The keyboard's own Back key goes back as well.
  press("Back");
  ASSERT_TRUE(waitForPage(*host_, "location.pathname === '/'"));
}

TEST_F(KeysE2E, CtrlPOpensThePrintDialogAndZoomKeysStayOff) {
  press("plus", {{"control", true}});
  press("p", {{"control", true}});
  // Shown once the page has let the key go.
  const json dialogs =
      pollHost(*host_, {{"op", "dialogs"}}, [](const json& shown) { return !shown.empty(); });
  EXPECT_EQ(dialogs, json::array({"GtkPrintUnixDialog"}));
  auto zoom = host_->request({{"op", "zoom"}});
  ASSERT_TRUE(zoom) << zoom.error();
  EXPECT_EQ(*zoom, 1.0);
}

}  // namespace
}  // namespace selvaro::testing
