// A call has the rights of the document that made it: frames of every kind inside the
// application's page, and a remote page whose navigation to the application is still pending,
// tried as an attacker would, over both transports, in the real web view.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "support/e2e_fixture.hpp"

namespace selvaro::testing {
namespace {

using nlohmann::json;

// Blocks the bridge scheme, so every call of the page goes over the host channel.
const std::pair<std::string, std::string> kBlockScheme{"Content-Security-Policy",
                                                       "default-src 'self' 'unsafe-inline'"};

// The application's page: collects what its frames report.
constexpr const char* kTopPage = R"(<!doctype html><title>app</title><body><script>
  window.__reports = {};
  addEventListener('message', (e) => {
    if (e.data && e.data.row) window.__reports[e.data.row] = e.data.out;
  });
</script></body>)";

// What a frame tries, named by its row (the query's `row`, else the frame's name): `app|name`
// (granted to the application's own pages only), the test module's `where` (open to every page;
// it says whether the host took the call for a local one), and, when `name` is allowed, an
// event and a large channel message, which must come back to this document and no other. A
// row containing "meta" first adds a policy of its own that blocks the scheme, the one way a
// frame can turn its calls to the host channel (replacing its own `fetch` no longer does). The
// outcome goes to the parent.
constexpr const char* kProbe = R"JS(
(async () => {
  const row = new URLSearchParams(location.search).get('row') || window.name;
  const I = window.__BRIDGE_INTERNALS__;
  const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: e }));
  if (row.includes('meta')) {
    const policy = document.createElement('meta');
    policy.httpEquiv = 'Content-Security-Policy';
    policy.content = "default-src 'self' 'unsafe-inline'";
    document.head.append(policy);
  }
  const out = { origin: self.origin };
  out.name = await settle(I.invoke('plugin:app|name'));
  out.where = await settle(I.invoke('plugin:test|where'));
  out.guessedData = await settle(I.invoke('plugin:__BRIDGE_CHANNEL__|fetch', null,
      { headers: { 'Bridge-Channel-Id': '00000000000000000000000000000000' } }));
  if (out.name.ok) {
    const heard = new Promise((resolve) => {
      const handler = I.transformCallback((event) => resolve(event.payload));
      const event = 'frames-test-' + row;
      I.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler })
        .then(() => I.invoke('plugin:event|emit', { event, payload: row }));
    });
    out.event = await heard;
    out.channel = await new Promise((resolve) => {
      const id = I.transformCallback((m) => resolve({ length: m.message.length, index: m.index }));
      I.invoke('plugin:test|channel', { channel: '__CHANNEL__:' + id, sizes: [9000] });
    });
  }
  parent.postMessage({ row, out }, '*');
})();
)JS";

// The application's page inside a frame: listens for "stale-attack" and "barrier", says when it
// listens, emits "barrier" when its parent asks, and reports what it heard once the barrier is in.
constexpr const char* kListenerPage = R"(<!doctype html><title>listener</title><script>
(async () => {
  const I = window.__BRIDGE_INTERNALS__;
  const heard = [];
  const listen = (event) => I.invoke('plugin:event|listen', { event, target: { kind: 'Any' },
    handler: I.transformCallback((e) => {
      heard.push(e.event);
      if (e.event === 'barrier') parent.postMessage({ row: 'listener', out: heard }, '*');
    }) });
  await listen('stale-attack');
  await listen('barrier');
  addEventListener('message', (e) => {
    if (e.data === 'barrier') I.invoke('plugin:event|emit', { event: 'barrier' });
  });
  parent.postMessage({ row: 'ready', out: true }, '*');
})();
</script>)";

std::string framePage() {
  return std::string("<!doctype html><title>frame</title><script>") + kProbe + "</script>";
}

json refusal() {
  return json{{"error", "Command plugin:app|name not allowed by ACL"}};
}
json granted() {
  return json{{"ok", "Selvaro"}};
}
json where(bool local) {
  return json{{"ok", {{"window", "main"}, {"webview", "main"}, {"local", local}, {"grants", 1}}}};
}

// Holds the application's slow answer until the test lets it go. Shared with the server's
// handler, which may still be waiting on it while the fixture goes.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int asked = 0;
};

class FramesE2E : public E2ETest<> {
 protected:
  FramesE2E() {
    server_.page("/", kTopPage);
    server_.page("/frame", framePage());
    server_.page("/frame-blocked", framePage(), {kBlockScheme});
    foreign_.page("/frame", framePage());
    foreign_.page("/frame-blocked", framePage(), {kBlockScheme});
    foreign_.page("/remote", "<!doctype html><title>remote</title>");
    foreign_.page("/remote-blocked", "<!doctype html><title>remote</title>", {kBlockScheme});
    foreign_.page("/keeper", std::string(kTopPage) + "<iframe src=\"/kept\"></iframe>");
    foreign_.page("/kept", "<!doctype html><title>kept</title>", {kBlockScheme});
    server_.page("/listener", kListenerPage);
    // The application's address answers only when the test lets it, so a navigation to it
    // stays pending for as long as the test needs.
    server_.route("/slow", [gate = gate_](const HttpRequestRecord&) {
      std::unique_lock lock(gate->mutex);
      ++gate->asked;
      gate->changed.notify_all();
      gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate->open; });
      gate->open = false;  // the next navigation waits again
      return HttpReply{.status = 200,
                       .contentType = "text/html",
                       .headers = {},
                       .body = "<!doctype html><title>slow</title>"};
    });
  }

  ~FramesE2E() override { openGate(); }

  void openGate() {
    {
      std::lock_guard lock(gate_->mutex);
      gate_->open = true;
    }
    gate_->changed.notify_all();
  }

  // Waits until the application's page has been asked for `count` times: the web view has
  // decided on the navigation and stopped the old document's loads by then.
  bool waitForSlowAsked(int count) {
    std::unique_lock lock(gate_->mutex);
    return gate_->changed.wait_for(lock, std::chrono::seconds(30),
                                   [&] { return gate_->asked >= count; });
  }

  // Starts on the application's page (its address is also the local-origin base).
  void start() {
    startHost();
    if (HasFatalFailure()) return;
    // What the frames write to their consoles explains a row that never reports.
    ASSERT_TRUE(host_->request({{"op", "console-to-stderr"}}));
  }

  // Waits for every row's report to the page and returns them all.
  json reports(const std::vector<std::string>& rows) {
    std::string all = "true";
    for (const auto& row : rows) all += " && window.__reports[" + json(row).dump() + "]";
    EXPECT_TRUE(waitForPage(*host_, all)) << eval("return window.__reports;").dump() << "\n"
                                          << host_->stderrText();
    return eval("return window.__reports;");
  }

  // One frame of the server per transport (the scheme; the host channel under a policy that
  // blocks the scheme; the host channel under a policy the frame adds itself), added to the
  // application's page; their reports, by transport.
  json framesOverEachTransport(const HttpServer& server) {
    std::string frames;
    for (const auto& [transport, path] : kTransports) {
      frames += "<iframe src=\"" + server.url(path) + "?row=" + transport + "\"></iframe>";
    }
    eval("document.body.insertAdjacentHTML('beforeend', " + json(frames).dump() +
         "); return true;");
    std::vector<std::string> rows;
    for (const auto& [transport, path] : kTransports) rows.push_back(transport);
    return reports(rows);
  }

  static constexpr std::pair<const char*, const char*> kTransports[] = {
      {"protocol", "/frame"}, {"blocked", "/frame-blocked"}, {"meta", "/frame"}};

  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  HttpServer foreign_;
};

TEST_F(FramesE2E, AFrameOfAnotherOriginIsRefusedOverBothTransportsAndToldSo) {
  start();
  const json out = framesOverEachTransport(foreign_);
  for (const auto& [row, path] : kTransports) {
    SCOPED_TRACE(row);
    EXPECT_EQ(out[row]["name"], refusal());
    EXPECT_EQ(out[row]["where"], where(false));
    // Guessing a data id gets nothing either.
    EXPECT_EQ(out[row]["guessedData"], json({{"error", "data not found"}}));
    EXPECT_FALSE(out[row].contains("event"));
  }
}

TEST_F(FramesE2E, AFrameOfTheSameOriginKeepsThePagesRightsAndItsAnswersAndEventsReachIt) {
  start();
  const json out = framesOverEachTransport(server_);
  for (const auto& [row, path] : kTransports) {
    SCOPED_TRACE(row);
    EXPECT_EQ(out[row]["name"], granted());
    EXPECT_EQ(out[row]["where"], where(true));
    EXPECT_EQ(out[row]["event"], row) << "the frame's own listener heard its own event";
    EXPECT_EQ(out[row]["channel"], json({{"length", 8998}, {"index", 0}}));
  }
}

TEST_F(FramesE2E, FramesThatInheritAnOriginHaveTheOneTheyReallyHave) {
  start();
  const std::string probe = json(std::string("<script>") + kProbe + "</scr" + "ipt>").dump();
  // srcdoc and about:blank inherit the page's origin; a sandbox gives an opaque one ("null"),
  // over the scheme (whose Origin header is then not an address) and over the host channel.
  const std::string blocked =
      json(std::string("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                       "'self' 'unsafe-inline'\"><script>") +
           kProbe + "</scr" + "ipt>")
          .dump();
  eval(R"JS(
    const add = (name, attrs, srcdoc) => {
      const f = document.createElement('iframe');
      f.name = name;
      for (const [k, v] of Object.entries(attrs)) f.setAttribute(k, v);
      if (srcdoc !== undefined) f.srcdoc = srcdoc;
      document.body.appendChild(f);
      return f;
    };
    add('srcdoc', {}, )JS" +
       probe + R"JS();
    add('sandboxed', { sandbox: 'allow-scripts' }, )JS" +
       probe + R"JS();
    add('sandboxed-blocked', { sandbox: 'allow-scripts' }, )JS" +
       blocked + R"JS();
    // An about:blank frame, driven from the page: its own bridge objects and stamp.
    const blank = add('blank', {});
    const B = blank.contentWindow.__BRIDGE_INTERNALS__;
    window.__reports.blank = { hasBridge: Boolean(B) };
    if (B) {
      window.__reports.blank.name =
          await B.invoke('plugin:app|name').then((v) => ({ ok: v }), (e) => ({ error: e }));
    }
    return true;
  )JS");
  const json out = reports({"srcdoc", "sandboxed", "sandboxed-blocked", "blank"});

  EXPECT_EQ(out["srcdoc"]["origin"], server_.url("/").substr(0, server_.url("/").size() - 1));
  EXPECT_EQ(out["srcdoc"]["name"], granted());
  EXPECT_EQ(out["sandboxed"]["origin"], "null");
  EXPECT_EQ(out["sandboxed"]["name"], json({{"error", "Origin header is not a valid URL"}}));
  EXPECT_EQ(out["sandboxed-blocked"]["name"], refusal());
  EXPECT_EQ(out["sandboxed-blocked"]["where"], where(false));
  EXPECT_EQ(out["blank"]["hasBridge"], true);
  EXPECT_EQ(out["blank"]["name"], granted());
}

TEST_F(FramesE2E, ARemotePageKeepsItsOwnOriginWhileItsNavigationToTheApplicationIsPending) {
  // The application's page first, then a remote one.
  start();
  int slowAsked = 0;
  for (const std::string path : {"/remote", "/remote-blocked"}) {
    SCOPED_TRACE(path);
    const std::string remote = foreign_.url(path);
    ASSERT_TRUE(navigate(remote));
    // Calls made once the navigation is under way, before the application's page answers.
    // (Calls made earlier race the engine, which stops the old document's loads when it
    // starts the new one, and may lose an answer already on its way.)
    ++slowAsked;
    eval("setTimeout(() => { location.href = " + json(server_.url("/slow")).dump() +
         "; }, 0); return true;");
    ASSERT_TRUE(waitForSlowAsked(slowAsked));
    const json out = eval(R"JS(
      const I = window.__BRIDGE_INTERNALS__;
      const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: e }));
      return [await settle(I.invoke('plugin:app|name')),
              await settle(I.invoke('plugin:test|where'))];
    )JS");
    EXPECT_EQ(out, json::array({refusal(), where(false)}));
    openGate();
    // The application's page, once there, has its rights.
    ASSERT_TRUE(waitForPage(*host_, "document.title === 'slow'")) << host_->stderrText();
    EXPECT_EQ(eval("return await window.__BRIDGE_INTERNALS__.invoke('plugin:app|name');"),
              granted()["ok"]);
  }
}

// A remote page keeps the host channel of its own frame's document, navigates that frame to
// the application's page, and posts through what it kept, with the invoke key (which page code
// cannot read: the test takes it from the host, as if it had leaked). That channel's frame now
// holds the application's document, yet the message must not run with its rights. (Through the
// frame's window the old code reaches only the new, cross-origin document, which the engine
// refuses; the kept channel is the way in.)
TEST_F(FramesE2E, AHostChannelKeptFromAReplacedDocumentSpeaksForNobody) {
  start();
  const std::string keeper = foreign_.url("/keeper");
  eval("setTimeout(() => { location.href = " + json(keeper).dump() + "; }, 0); return true;");
  ASSERT_TRUE(waitForPage(*host_, "location.href === " + json(keeper).dump() +
                                      " && frames[0] && frames[0].document.title === 'kept'"));
  EXPECT_EQ(eval(R"JS(
    const kept = frames[0];
    const where = await kept.__BRIDGE_INTERNALS__.invoke('plugin:test|where');
    window.keptIpc = kept.ipc;
    kept.location = )JS" +
                 json(server_.url("/listener")).dump() +
                 R"JS(;
    return where.local;
  )JS"),
            false);
  ASSERT_TRUE(waitForPage(*host_, "window.__reports.ready")) << host_->stderrText();

  // The kept post goes out before the barrier is asked for; only the barrier may be heard.
  eval(R"JS(
    keptIpc.postMessage(JSON.stringify({ cmd: 'plugin:event|emit', callback: 1, error: 2,
      payload: { event: 'stale-attack' }, options: {}, __BRIDGE_INVOKE_KEY__: )JS" +
       json(host_->invokeKey()).dump() + R"JS( }));
    frames[0].postMessage('barrier', '*');
    return true;
  )JS");
  EXPECT_EQ(reports({"listener"})["listener"], json::array({"barrier"}));
}

}  // namespace
}  // namespace selvaro::testing
