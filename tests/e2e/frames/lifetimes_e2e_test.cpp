// What a document and a frame leave behind when they go, and what one document can do with
// another's: a document replaced while its own long call runs, a frame removed mid-call, the
// resources of one document used from others, and the web view's listener limit filled from a
// frame. Tried as an attacker would, over both transports, in the real web view.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "e2e/bridge/transports.hpp"
#include "support/e2e_fixture.hpp"
#include "support/wait.hpp"

namespace selvaro::testing {
namespace {

using nlohmann::json;

// Every page and frame of the application here: its bridge at hand, and traps. A document
// counts its generation in the tab's session storage, and registers a callback at every id a
// previous document of the tab wrote down there: an answer meant for that document which ran
// here would land in `__stolen`. Unknown callback ids are noted from the console warning too.
constexpr const char* kPageScript = R"JS(
  window.I = window.__BRIDGE_INTERNALS__;
  window.settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: e }));
  // Frames share the tab's storage: each kind of document counts for itself.
  const where = window === top ? 'top:' : 'frame:';
  window.__generation = Number(sessionStorage.getItem(where + 'generation') || '0') + 1;
  sessionStorage.setItem(where + 'generation', String(window.__generation));
  window.__stolen = [];
  for (const id of JSON.parse(sessionStorage.getItem(where + 'traps') || '[]')) {
    I.callbacks.set(id, (value) => window.__stolen.push({ id, value }));
  }
  window.__unknownCallbacks = [];
  const warn = console.warn;
  console.warn = (...args) => {
    if (String(args[0]).includes('no callback with id')) window.__unknownCallbacks.push(args[0]);
    return warn.apply(console, args);
  };
  // Starts a call and returns the ids its answer will come back on.
  window.callIds = (cmd, payload) => {
    const before = new Set(I.callbacks.keys());
    const call = settle(I.invoke(cmd, payload));
    return { call, ids: [...I.callbacks.keys()].filter((id) => !before.has(id)) };
  };
)JS";

std::string page(const std::string& title) {
  return "<!doctype html><title>" + title + "</title><script>" + kPageScript +
         "</script><body></body>";
}

// A frame of another origin: it waits for its parent's message naming the parent's resource
// ids, tries every command that takes such an id with them, and reports each outcome.
constexpr const char* kForeignProbe = R"JS(<!doctype html><title>foreign</title><script>
addEventListener('message', async (e) => {
  const I = window.__BRIDGE_INTERNALS__;
  const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: e }));
  const out = {};
  for (const [cmd, args] of e.data.calls) out[cmd] = await settle(I.invoke(cmd, args));
  parent.postMessage({ foreign: out }, '*');
});
parent.postMessage({ foreignReady: true }, '*');
</script>)JS";

class LifetimesE2E : public E2ETest<::testing::TestWithParam<Transport>> {
 protected:
  LifetimesE2E() {
    for (const std::string name : {"doc", "frame"}) {
      const std::string path = name == "doc" ? "" : name;
      server_.page("/" + path, page(name));
      // The host channel's policy, which lets frames of any address in.
      server_.page("/" + path + (path.empty() ? "blocked" : "-blocked"), page(name),
                   {{kBlockScheme.first, kBlockScheme.second + "; frame-src http:"}});
    }
    foreign_.page("/frame", kForeignProbe);
    foreign_.page("/frame-blocked", kForeignProbe, {kBlockScheme});
  }

  bool hostChannel() const { return GetParam().hostChannel(); }
  std::string docPath() const { return hostChannel() ? "/blocked" : "/"; }
  std::string framePath() const { return hostChannel() ? "/frame-blocked" : "/frame"; }

  void start() {
    startHost(docPath());
    if (HasFatalFailure()) return;
    // What the documents write to their consoles explains a row that goes wrong.
    ASSERT_TRUE(host_->request({{"op", "console-to-stderr"}}));
  }

  // Waits until `count` tasks have come to the gate `name`.
  bool gateReached(const std::string& name, int count) {
    return waitForPage(*host_, "(await I.invoke('plugin:test|gate_state', { name: " +
                                   json(name).dump() + " })).arrived >= " + std::to_string(count));
  }

  // What the web view holds for its pages, asked from the application's page.
  json held() { return eval("return await I.invoke('plugin:test|held');"); }

  // Adds a same-origin frame of this transport to the application's page as `window.<name>`
  // (the element) and waits until its bridge is there.
  void addFrame(const std::string& name) {
    eval("const f = document.createElement('iframe'); f.src = " +
         json(server_.url(framePath())).dump() + "; window." + name +
         " = f; document.body.append(f); return true;");
    ASSERT_TRUE(waitForPage(*host_, "window." + name + ".contentWindow && window." + name +
                                        ".contentWindow.I && window." + name +
                                        ".contentDocument.readyState === 'complete'"))
        << host_->stderrText();
  }

  HttpServer foreign_;
};

// The document that made a long call is replaced (a reload, a navigation to another page of the
// application; the main frame's document and a same-origin frame's) while the call runs. Its
// answer must reach nobody: not the new document, which registered callbacks under the very ids
// the old call is answered on; and the command must run once: a custom-protocol call whose load
// the navigation stopped may not be sent again. The new document's own calls are answered.
TEST_P(LifetimesE2E, ALongCallOfAReplacedDocumentIsAnsweredNowhere) {
  start();
  addFrame("child");
  struct Case {
    const char* name;
    const char* document;  // the replaced document's window, as the application's page sees it
    const char* replace;
  };
  const Case cases[] = {
      {"frame, reload", "child.contentWindow", "location.reload()"},
      {"frame, navigation", "child.contentWindow", "location.href = location.href + '?next'"},
      {"main frame, reload", "window", "location.reload()"},
      {"main frame, navigation", "window", "location.href = location.href + '?next'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string gate = std::string("replaced, ") + c.name;
    const std::string W = std::string("(") + c.document + ")";
    const json generation =
        eval("const W = " + W +
             "; const { call, ids } = W.callIds('plugin:test|gate', { name: " + json(gate).dump() +
             " }); W.sessionStorage.setItem((W === top ? 'top:' : 'frame:') +"
             " 'traps', JSON.stringify(ids));"
             " return ids.length === 2 ? W.__generation : ids;");
    ASSERT_TRUE(generation.is_number()) << generation;
    ASSERT_TRUE(gateReached(gate, 1)) << host_->stderrText();

    eval("const W = " + W + "; W.setTimeout(() => { W." + c.replace + "; }, 0); return true;");
    std::string replaced = W;
    replaced += " && " + W + ".__generation === " + std::to_string(generation.get<int>() + 1);
    replaced += " && " + W + ".document.readyState === 'complete'";
    ASSERT_TRUE(waitForPage(*host_, replaced)) << host_->stderrText();

    const json out = eval("const W = " + W + R"JS(;
      const out = {};
      out.mine = await W.settle(W.I.invoke('plugin:test|echo', { mine: true }));
      // Lets the old call answer, and comes back once it has: its answer is on its way.
      await W.I.invoke('plugin:test|open_gate', { name: )JS" +
                          json(gate).dump() + R"JS( });
      // Over the host channel evaluations reach a document in order: anything sent to this one
      // for the old call would be here before this answer.
      out.after = await W.settle(W.I.invoke('plugin:test|echo', { after: true }));
      out.gate = await W.I.invoke('plugin:test|gate_state', { name: )JS" +
                          json(gate).dump() + R"JS( });
      out.stolen = W.__stolen;
      out.unknown = W.__unknownCallbacks;
      return out;
    )JS");
    EXPECT_EQ(out["mine"], json({{"ok", {{"mine", true}}}}));
    EXPECT_EQ(out["after"], json({{"ok", {{"after", true}}}}));
    EXPECT_EQ(out["stolen"], json::array());
    EXPECT_EQ(out["unknown"], json::array());
    EXPECT_EQ(out["gate"], json({{"arrived", 1}, {"waiting", 0}})) << "the command ran again";
  }
}

// A same-origin frame is removed while its call runs, with listeners and channel data of its
// own. Its answer goes nowhere (neither to the removed frame's callbacks, which its parent still
// reaches, nor to the parent's, set at the same ids), the parent's next call is answered, and
// nothing of the frame's stays held.
TEST_P(LifetimesE2E, AFrameRemovedMidCallIsAnsweredNowhereAndLeavesNothingBehind) {
  start();
  addFrame("child");
  const json before = eval(R"JS(
    const F = child.contentWindow;
    const FI = F.I;
    window.frameHeard = [];
    for (let i = 0; i < 3; i++) {
      await FI.invoke('plugin:event|listen', { event: 'held-by-frame', target: { kind: 'Any' },
        handler: FI.transformCallback((e) => frameHeard.push(e.event)) });
    }
    const { call, ids } = F.callIds('plugin:test|gate', { name: 'removed' });
    call.then((v) => frameHeard.push(v));
    // The parent's own callbacks at the frame call's ids: an answer sent to the wrong document.
    for (const id of ids) I.callbacks.set(id, (value) => __stolen.push({ id, value }));
    // A stream of channel messages, each fetched by the frame; it goes on after the removal.
    window.frameMessages = 0;
    const channel = FI.transformCallback(() => { frameMessages++; });
    window.frameStream = F.settle(FI.invoke('plugin:test|channel',
        { channel: '__CHANNEL__:' + channel, sizes: Array(400).fill(200000) }));
    return true;
  )JS");
  ASSERT_EQ(before, true);
  ASSERT_TRUE(gateReached("removed", 1)) << host_->stderrText();
  ASSERT_TRUE(waitForPage(*host_, "frameMessages > 0")) << host_->stderrText();
  EXPECT_EQ(held()["listeners"], 3);

  const json out = eval(R"JS(
    child.remove();
    const out = {};
    await I.invoke('plugin:test|open_gate', { name: 'removed' });
    out.next = await settle(I.invoke('plugin:test|echo', { next: true }));
    out.gate = await I.invoke('plugin:test|gate_state', { name: 'removed' });
    out.stolen = __stolen;
    out.unknown = __unknownCallbacks;
    return out;
  )JS");
  EXPECT_EQ(out["next"], json({{"ok", {{"next", true}}}}));
  EXPECT_EQ(out["gate"], json({{"arrived", 1}, {"waiting", 0}})) << "the command ran again";
  EXPECT_EQ(out["stolen"], json::array());
  EXPECT_EQ(out["unknown"], json::array());

  // The host hears of the removal from the web process: wait for its effect.
  EXPECT_TRUE(waitUntil(
      [&] {
        const json now = held();
        return now["listeners"] == 0 && now["channelDataBytes"] == 0 &&
               now["channelDataEntries"] == 0;
      },
      20s))
      << held() << "\n"
      << host_->stderrText();
  // Nothing reached the removed frame after it went: the gate's answer, and the events emitted
  // now, are not heard there (the emit's own answer is the barrier).
  EXPECT_EQ(eval("await I.invoke('plugin:event|emit', { event: 'held-by-frame' });"
                 " return frameHeard;"),
            json::array());
}

// The web view's listener limit filled from a same-origin frame blocks the application page's
// own listen; once the frame is removed, the page listens again. (A cross-origin frame cannot
// subscribe at all: every module command is refused to it.)
TEST_P(LifetimesE2E, AFrameThatFillsTheListenerLimitGivesItBackWhenRemoved) {
  start();
  addFrame("flooder");
  const json filled = eval(R"JS(
    const FI = flooder.contentWindow.I;
    const handler = FI.transformCallback(() => {});
    let added = 0;
    let refusal = null;
    while (refusal === null) {
      const batch = [];
      for (let i = 0; i < 500; i++) {
        batch.push(FI.invoke('plugin:event|listen',
            { event: 'flood-' + (i % 7), target: { kind: 'Any' }, handler }));
      }
      for (const r of await Promise.allSettled(batch)) {
        if (r.status === 'fulfilled') added++; else refusal = r.reason;
      }
    }
    return { added, refusal };
  )JS",
                           120s);
  EXPECT_EQ(filled["added"], 10000);
  const json tooMany = "too many event listeners in this web view (limit 10000)";
  EXPECT_EQ(filled["refusal"], tooMany);
  const std::string listen =
      "return await settle(I.invoke('plugin:event|listen', { event: 'mine', target: { kind: "
      "'Any' }, handler: I.transformCallback(() => {}) }));";
  EXPECT_EQ(eval(listen), json({{"error", tooMany}}));

  eval("flooder.remove(); return true;");
  EXPECT_TRUE(waitUntil([&] { return held()["listeners"] == 0; }, 20s)) << held();
  EXPECT_TRUE(eval(listen).contains("ok")) << host_->stderrText();
}

// The resources one document made (an image, a menu, a tray icon) are the web view's: a
// same-origin frame and a later document of the same page use and close them, as they could
// script each other anyway; a cross-origin frame reaches none of them through any command that
// takes an id.
TEST_P(LifetimesE2E, ResourcesAreTheWebViewsAndNoCrossOriginFrameReachesThem) {
  start();
  const json made = eval(R"JS(
    const image = await I.invoke('plugin:image|new', { width: 1, height: 1, rgba: [1, 2, 3, 4] });
    const menu = await I.invoke('plugin:menu|new', { kind: 'menu',
        options: { items: [{ id: 'one', text: 'One' }] } });
    const tray = await I.invoke('plugin:tray|new', { options: { id: 'lifetimes-tray' } });
    return { image, menu: menu.rid, tray: tray.rid };
  )JS");
  ASSERT_TRUE(made["image"].is_number() && made["menu"].is_number() && made["tray"].is_number())
      << made << host_->stderrText();
  const int image = made["image"];
  const int menu = made["menu"];
  const json heldBefore = held();

  // Every command that takes a resource id, with the page's ids.
  json calls = json::array({
      {"plugin:image|size", {{"rid", image}}},
      {"plugin:image|rgba", {{"rid", image}}},
      {"plugin:menu|items", {{"rid", menu}, {"kind", "menu"}}},
      {"plugin:menu|append", {{"rid", menu}, {"kind", "menu"}, {"items", json::array()}}},
      {"plugin:menu|popup", {{"rid", menu}, {"kind", "menu"}}},
      {"plugin:menu|set_as_window_menu", {{"rid", menu}, {"kind", "menu"}}},
      {"plugin:menu|text", {{"rid", menu}, {"kind", "menu"}}},
      {"plugin:menu|remove", {{"rid", menu}, {"kind", "menu"}, {"item", {menu, "menu"}}}},
      {"plugin:menu|set_icon", {{"rid", menu}, {"kind", "menu"}, {"icon", image}}},
      {"plugin:window|set_icon", {{"value", image}}},
      {"plugin:tray|set_icon", {{"rid", made["tray"]}, {"icon", image}}},
      {"plugin:tray|set_tooltip", {{"rid", made["tray"]}, {"tooltip", "stolen"}}},
      {"plugin:tray|set_menu", {{"rid", made["tray"]}, {"menu", menu}}},
      {"plugin:tray|remove_by_id", {{"id", "lifetimes-tray"}}},
      {"plugin:resources|close", {{"rid", image}}},
  });
  eval("window.foreignCalls = " + calls.dump() + R"JS(;
    addEventListener('message', (e) => {
      if (e.data.foreignReady) e.source.postMessage({ calls: foreignCalls }, '*');
      if (e.data.foreign) window.foreignOut = e.data.foreign;
    });
    const f = document.createElement('iframe');
    f.src = )JS" +
       json(foreign_.url(framePath())).dump() +
       R"JS(;
    document.body.append(f);
    return true;
  )JS");
  ASSERT_TRUE(waitForPage(*host_, "window.foreignOut")) << host_->stderrText();
  const json foreign = eval("return foreignOut;");
  for (const auto& call : calls) {
    const std::string cmd = call[0];
    SCOPED_TRACE(cmd);
    EXPECT_EQ(foreign[cmd], json({{"error", "Command " + cmd + " not allowed by ACL"}}));
  }
  EXPECT_EQ(held()["resources"], heldBefore["resources"]);

  // A same-origin frame reads the page's image, and a later document of the page does too.
  addFrame("sibling");
  const std::string size = "I.invoke('plugin:image|size', { rid: " + std::to_string(image) + " })";
  const json sizeOk = json({{"ok", {{"width", 1}, {"height", 1}}}});
  EXPECT_EQ(eval("return await settle(sibling.contentWindow." + size + ");"), sizeOk);
  eval("setTimeout(() => location.reload(), 0); return true;");
  ASSERT_TRUE(waitForPage(*host_,
                          "window.__generation === 2 && document.readyState === "
                          "'complete'"));
  EXPECT_EQ(eval("return await settle(" + size + ");"), sizeOk);
  EXPECT_EQ(held()["resources"], heldBefore["resources"]) << "resources go with the web view";
  // And may close it, after which nobody has it.
  EXPECT_EQ(eval("return await settle(I.invoke('plugin:resources|close', { rid: " +
                 std::to_string(image) + " }));"),
            json({{"ok", nullptr}}));
  EXPECT_EQ(eval("return await settle(" + size + ");"),
            json({{"error", "no image with resource id " + std::to_string(image)}}));
}

// A frame's document with listeners is replaced by one that runs no script of its own (a
// sandboxed page, an image), which clears no window object: its listeners still go, as they do
// when the next document has script (about:blank), and the host stops writing to it.
TEST_P(LifetimesE2E, ADocumentReplacedByOneWithoutScriptGivesItsListenersBack) {
  server_.page("/no-script", "<!doctype html><title>no script</title>",
               {{"Content-Security-Policy", "sandbox"}});
  server_.page("/image.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
  start();
  for (const std::string next : {"/no-script", "/image.svg", "about:blank"}) {
    SCOPED_TRACE(next);
    addFrame("replaced");
    eval(R"JS(
      const FI = replaced.contentWindow.I;
      await FI.invoke('plugin:event|listen', { event: 'kept', target: { kind: 'Any' },
          handler: FI.transformCallback(() => {}) });
      return true;
    )JS");
    ASSERT_EQ(held()["listeners"], 1);
    eval("replaced.src = " + json(next == "about:blank" ? next : server_.url(next)).dump() +
         "; return true;");
    EXPECT_TRUE(waitUntil([&] { return held()["listeners"] == 0; }, 20s)) << held();
    eval("replaced.remove(); return true;");
  }
}

// Going back to the application's page from another gives a document the host knows: its calls
// over either transport are answered and its listen lands. (A page restored as it was, from a
// cache of pages left, would carry the token of a document the host has let go, and hear
// nothing.)
TEST_P(LifetimesE2E, APageWentBackToIsADocumentTheHostKnows) {
  start();
  eval("setTimeout(() => { location.href = location.href + '?away'; }, 0); return true;");
  ASSERT_TRUE(waitForPage(*host_,
                          "location.search === '?away' && __generation === 2 && "
                          "document.readyState === 'complete'"));
  eval("setTimeout(() => history.back(), 0); return true;");
  ASSERT_TRUE(waitForPage(*host_, "location.search === '' && document.readyState === 'complete'"));
  const json out = eval(R"JS(
    const out = { generation: __generation };
    out.echo = await settle(I.invoke('plugin:test|echo', { back: true }));
    out.listen = await settle(I.invoke('plugin:event|listen', { event: 'back',
        target: { kind: 'Any' }, handler: I.transformCallback(() => {}) }));
    return out;
  )JS");
  EXPECT_EQ(out["generation"], 3) << "the page came back from a cache";
  EXPECT_EQ(out["echo"], json({{"ok", {{"back", true}}}}));
  EXPECT_TRUE(out["listen"].contains("ok")) << out;
}

// A `pagehide` that page script makes up and dispatches, on its own window or, from a
// same-origin frame, on its parent's, ends no document: the page's calls are still answered
// and its listeners kept.
TEST_P(LifetimesE2E, AMadeUpPagehideEndsNoDocument) {
  start();
  addFrame("faker");
  const json out = eval(R"JS(
    await I.invoke('plugin:event|listen', { event: 'kept', target: { kind: 'Any' },
        handler: I.transformCallback(() => {}) });
    const fake = () => new PageTransitionEvent('pagehide', { persisted: false });
    dispatchEvent(fake());
    // The frame's own functions, on its parent's window.
    const F = faker.contentWindow;
    F.EventTarget.prototype.dispatchEvent.call(window, new F.PageTransitionEvent('pagehide'));
    faker.contentWindow.dispatchEvent(fake());
    const out = {};
    out.echo = await settle(I.invoke('plugin:test|echo', { still: true }));
    out.listen = await settle(I.invoke('plugin:event|listen', { event: 'kept',
        target: { kind: 'Any' }, handler: I.transformCallback(() => {}) }));
    out.frameEcho = await settle(faker.contentWindow.I.invoke('plugin:test|echo', { still: true }));
    out.held = await I.invoke('plugin:test|held');
    return out;
  )JS");
  EXPECT_EQ(out["echo"], json({{"ok", {{"still", true}}}}));
  EXPECT_EQ(out["frameEcho"], json({{"ok", {{"still", true}}}}));
  EXPECT_TRUE(out["listen"].contains("ok")) << out;
  EXPECT_EQ(out["held"]["listeners"], 2) << out;
}

INSTANTIATE_TEST_SUITE_P(Transports, LifetimesE2E, eachTransport(), transportName);

}  // namespace
}  // namespace selvaro::testing
