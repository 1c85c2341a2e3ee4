// Only the program shows its own pages: whatever way the application's page, a cross-origin
// frame inside it or a window it opened finds into their scheme, the view stays where it is and
// no own page speaks, in the program's name, for an address of the page's choosing. A real
// failure still gets the offline page (offline_e2e_test.cpp, crash_e2e_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "e2e/everyday/everyday_support.hpp"
#include "e2e/page_menus/x_pointer.hpp"
#include "support/e2e_fixture.hpp"
#include "support/wait.hpp"

namespace selvaro::testing {
namespace {

using nlohmann::json;

// The offline page as a page would forge it: its words for an address of the page's choosing.
constexpr const char* kForged =
    "selvaro-page://own/offline?address=https%3A%2F%2Fevil.example%2F&reason=refused";
// What says that a way into the scheme was refused: the program's line, or the engine's own
// console line where it refused in the page's process (the scheme is display-isolated, and no
// redirect leaves http).
constexpr const char* kRefusals[] = {"refused a page's way to the program's own page",
                                     "Not allowed to load local resource: selvaro-page:",
                                     "Redirection to URL with a scheme that is not HTTP(S)"};

// The application's page with a cross-origin frame at its top left corner.
constexpr const char* kFramedPage = R"(<!doctype html><html><head><title>framed</title><style>
  body { margin: 0; } iframe { position: absolute; left: 0; top: 0; border: 0; }
</style></head><body>
<iframe id="frame" width="600" height="360"></iframe>
<script>
  window.marker = Math.random();
  window.ready = false;
  addEventListener('message', (e) => { if (e.data === 'ready') window.ready = true; });
  document.getElementById('frame').src = new URLSearchParams(location.search).get('frame');
</script></body></html>)";

// The frame: three blocks one above the other, 120 pixels high each, that try what a clicked
// frame may try on the top document and with a new window.
std::string framePage() {
  return std::string(R"(<!doctype html><html><head><style>
  body { margin: 0; } a, button { display: block; width: 600px; height: 120px; margin: 0; }
</style></head><body>
<a id="link" target="_top">a link to the top</a>
<button id="script">script moves the top</button>
<button id="open">a new window</button>
<script>
  const forged = )") +
         json(kForged).dump() + R"(;
  document.getElementById('link').href = forged;
  document.getElementById('script').onclick = () => { top.location.href = forged; };
  document.getElementById('open').onclick = () => { window.open(forged); };
  parent.postMessage('ready', '*');
</script></body></html>)";
}

class OwnPagesE2E : public E2ETest<> {
 protected:
  void SetUp() override {
    server_.page("/", kLedgerPage);
    server_.page("/framed", kFramedPage);
    server_.page("/popup",
                 "<!doctype html><title>popup</title><script>window.marker = Math.random();"
                 "</script><p>popup");
    // A server that sends the page on to the program's pages.
    server_.route("/bounce", [](const HttpRequestRecord&) {
      return HttpReply{.status = 302,
                       .contentType = "text/plain",
                       .headers = {{"Location", kForged}},
                       .body = "moved"};
    });
    other_.page("/frame", framePage());
  }

  std::size_t refusals() const {
    const std::string text = host_->stderrText();
    std::size_t count = 0;
    for (const std::string_view refusal : kRefusals) {
      for (auto at = text.find(refusal); at != std::string::npos; at = text.find(refusal, at + 1)) {
        ++count;
      }
    }
    return count;
  }

  // The refusal of the next attempt is the barrier: once it is written, that navigation is over
  // and nothing of it can still arrive.
  bool waitForRefusal(std::size_t before) {
    return waitUntil([&] { return refusals() > before; }, 15s);
  }

  // The main view is still on the document `marker` drew at `uri`, and no window opened.
  void expectStayed(const std::string& uri, const json& marker) {
    EXPECT_EQ(eval("return [location.href, window.marker];"), json::array({uri, marker}));
    EXPECT_EQ(host_->request({{"op", "popups"}}).value_or(json()), json::array());
  }

  HttpServer other_;  // another origin: another port
};

TEST_F(OwnPagesE2E, APageSendingItselfToTheProgramsPagesStaysWhereItIs) {
  const struct {
    const char* way;
    const char* script;
  } cases[] = {
      {"location", "location.href = F;"},
      {"location.replace", "location.replace(F);"},
      {"a link",
       "const a = document.createElement('a'); a.href = F; document.body.append(a); a.click();"},
      {"a form",
       "const f = document.createElement('form'); f.action = F; f.method = 'get';"
       " document.body.append(f); f.submit();"},
      {"another host of the scheme", "location.href = 'selvaro-page://other/offline?address=x';"},
      {"the scheme in capitals", "location.href = F.replace('selvaro-page', 'SELVARO-PAGE');"},
      {"a server's redirect", "location.href = '/bounce';"},
      {"a frame",
       "const i = document.createElement('iframe'); i.src = F;"
       " document.body.append(i);"},
  };
  ASSERT_NO_FATAL_FAILURE(startHost());
  ASSERT_TRUE(host_->request({{"op", "console-to-stderr"}}));
  int tries = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    // A document of its own for each way in.
    const std::string page = server_.url("/") + "?try=" + std::to_string(++tries);
    ASSERT_TRUE(navigate(page));
    const json marker = eval("return window.marker;");
    const std::size_t before = refusals();
    ASSERT_TRUE(host_->eval("const F = " + json(kForged).dump() + "; " + c.script + " return 1;"));
    EXPECT_TRUE(waitForRefusal(before)) << host_->stderrText();
    expectStayed(page, marker);
  }
  EXPECT_EQ(server_.requestsFor("/bounce").size(), 1u);
}

TEST_F(OwnPagesE2E, APageGetsNoneOfTheProgramsPagesNorTheirFiles) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  const json got = eval(R"JS(
    const image = new Image();
    image.src = 'selvaro-page://own/logo.svg';
    const shown = await new Promise((resolve) => {
      image.onload = () => resolve('shown');
      image.onerror = () => resolve('refused');
    });
    const settle = (p) => p.then((r) => 'served ' + r.type, () => 'refused');
    return [shown,
            await settle(fetch(')JS" +
                        std::string(kForged) +
                        R"JS(', { mode: 'no-cors' })),
            await settle(fetch('selvaro-page://own/page.js', { mode: 'no-cors' }))];
  )JS");
  EXPECT_EQ(got, json::array({"refused", "refused", "refused"}));
}

TEST_F(OwnPagesE2E, AClickInACrossOriginFrameSendsNeitherTheTopNorANewWindowThere) {
  XPointer pointer;
  ASSERT_TRUE(pointer.usable()) << "no X display";
  // The frame's address needs no escaping in the query: it has no query of its own.
  const std::string framed = server_.url("/framed") + "?frame=" + other_.url("/frame");
  ASSERT_NO_FATAL_FAILURE(startHost());
  ASSERT_TRUE(host_->request({{"op", "console-to-stderr"}}));
  const struct {
    const char* what;
    int row;  // of the frame's buttons
  } cases[] = {{"a link to the top", 0}, {"script moving the top", 1}, {"a new window", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string page = framed + "&try=" + std::to_string(c.row);
    ASSERT_TRUE(navigate(page));
    ASSERT_TRUE(waitForPage(*host_, "window.ready === true")) << host_->stderrText();
    const json marker = eval("return window.marker;");
    const auto window = host_->request({{"op", "window-state"}});
    ASSERT_TRUE(window);
    const std::size_t before = refusals();
    pointer.moveTo((*window)["x"].get<int>() + 300, (*window)["y"].get<int>() + 60 + 120 * c.row);
    pointer.click();
    EXPECT_TRUE(waitForRefusal(before)) << host_->stderrText();
    expectStayed(page, marker);
  }
}

TEST_F(OwnPagesE2E, APopupSentThereByItsOpenerOrItselfStaysWhereItIs) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  // The user's click lets the page open its window.
  ASSERT_TRUE(
      host_->eval("document.addEventListener('click', () => {"
                  " window.popup = window.open('/popup', 'sign-in'); }); return 1;"));
  ASSERT_TRUE(host_->request({{"op", "pointer"}, {"x", 5}, {"y", 5}}));
  json popup;
  ASSERT_TRUE(waitUntil([&] {
    const auto popups = host_->request({{"op", "popups"}});
    if (!popups || popups->empty() || (*popups)[0].value("title", "") != "popup") return false;
    popup = (*popups)[0];
    return true;
  })) << host_->stderrText();
  const std::string name = popup["name"];
  ASSERT_TRUE(host_->request({{"op", "console-to-stderr"}}));
  ASSERT_TRUE(host_->request({{"op", "console-to-stderr"}, {"popup", name}}));

  const auto inPopup = [&](const std::string& js) {
    return host_->request({{"op", "eval"}, {"popup", name}, {"js", js}}).value_or(json());
  };

  const struct {
    const char* who;
    const char* script;
    bool inPopup;
  } cases[] = {
      {"its opener", "window.popup.location.href = F;", false},
      {"itself", "location.href = F;", true},
  };
  int tries = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    // A document of its own for each way in.
    const std::string search = "?try=" + std::to_string(++tries);
    ASSERT_TRUE(host_->eval("window.popup.location.href = '/popup" + search + "'; return 1;"));
    ASSERT_TRUE(waitUntil([&] {
      return inPopup("return location.search + ' ' + document.readyState;") == search + " complete";
    })) << host_->stderrText();
    const json marker = inPopup("return window.marker;");
    const std::size_t before = refusals();
    json message{{"op", "eval"},
                 {"js", "const F = " + json(kForged).dump() + "; " + c.script + " return 1;"}};
    if (c.inPopup) message["popup"] = name;
    ASSERT_TRUE(host_->request(message)) << host_->stderrText();
    EXPECT_TRUE(waitForRefusal(before)) << host_->stderrText();
    EXPECT_EQ(inPopup("return [location.pathname + location.search, window.marker];"),
              json::array({"/popup" + search, marker}));
  }
}

}  // namespace
}  // namespace selvaro::testing
