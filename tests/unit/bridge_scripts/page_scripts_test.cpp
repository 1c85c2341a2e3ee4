#include "bridge/scripts/page_scripts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace selvaro::bridge::scripts {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kKey = "a.B-c:D+e=f^g!h/i*j?";  // 20 characters of the Z85 alphabet

// The two platforms the scripts are written for.
const PlatformTraits kWindows = PlatformTraits::windowsDesktop();
const PlatformTraits kLinux = PlatformTraits::linuxDesktop();

PageScriptInputs inputsFor(const PlatformTraits& os) {
  PageScriptInputs in;
  in.invokeKey = kKey;
  in.platform = os;
  in.window = shell::Label{"main"};
  in.webview = shell::Label{"main"};
  return in;
}

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto pos = text.find(what); pos != std::string_view::npos; pos = text.find(what, pos + 1))
    ++n;
  return n;
}

// A bare JavaScriptCore context standing in for a page's global object: enough to run the
// scripts that need no DOM and read back what they defined.
class Page {
 public:
  Page() : ctx_(jsc_context_new()) {
    run("var window = globalThis; var Element = function () {}; var Event = function () {};"
        " var document = { addEventListener() {} };"
        // What the send script takes from a web view's page at document start: a fetch that
        // records what it was handed and never answers, and Headers enough to read options.
        " var fetched = [];"
        " var fetchAnswer = () => new Promise(() => {});"
        " var fetch = function (url, init) { fetched.push({ url, init }); return fetchAnswer(); };"
        " var Headers = class { constructor(init) { this.list = init ? Object.entries(init) : []; }"
        "   forEach(f) { for (const [k, v] of this.list) f(String(v), k.toLowerCase(), this); }"
        "   get() { return null; } };"
        " var Response = class { get headers() { return null; } json() {} text() {} arrayBuffer() "
        "{} };"
        // And what the core takes; tests that drive them put their own in place first.
        " var setTimeout = function () {};"
        " var crypto = { getRandomValues: (a) => { a[0] = Math.random() * 2 ** 32; return a; } };");
  }
  ~Page() { g_object_unref(ctx_); }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Evaluates a script; returns the exception text, empty when it ran.
  std::string run(const std::string& code) {
    jsc_context_clear_exception(ctx_);
    JSCValue* v = jsc_context_evaluate(ctx_, code.data(), static_cast<gssize>(code.size()));
    g_object_unref(v);
    JSCException* e = jsc_context_get_exception(ctx_);
    return e ? std::string(jsc_exception_get_message(e)) : std::string();
  }

  // Evaluates an expression and returns it as JSON text.
  std::string json(const std::string& expr) {
    JSCValue* v = jsc_context_evaluate(ctx_, ("JSON.stringify(" + expr + ")").c_str(), -1);
    char* s = jsc_value_to_string(v);
    std::string out = s ? s : "";
    g_free(s);
    g_object_unref(v);
    return out;
  }

  bool parses(const std::string& code, std::string* error) {
    JSCException* e = nullptr;
    const auto r = jsc_context_check_syntax(ctx_, code.data(), static_cast<gssize>(code.size()),
                                            JSC_CHECK_SYNTAX_MODE_SCRIPT, "page-script", 1, &e);
    if (e) {
      *error = jsc_exception_get_message(e);
      g_object_unref(e);
    }
    return r == JSC_CHECK_SYNTAX_RESULT_SUCCESS;
  }

 private:
  JSCContext* ctx_;
};

// Runs the list in a page; the window module needs a DOM and is left out.
void load(Page& page, const PageScriptInputs& in) {
  for (const auto& script : documentStartScripts(in)) ASSERT_EQ(page.run(script), "") << script;
}

TEST(PageScripts, ListOrderIsShimMarkerSendMetadataCoreThenModulesInRegistrationOrder) {
  auto in = inputsFor(kLinux);
  in.moduleScripts = {"/* module shell */", "/* module notification */", pathModuleScript(kLinux)};
  const auto list = documentStartScripts(in);
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[0], hostChannelShimScript(kLinux));
  EXPECT_EQ(list[1], markerScript());
  EXPECT_EQ(list[2], sendScript(kKey, kLinux));
  EXPECT_EQ(list[3], metadataScript(in.window, in.webview));
  EXPECT_EQ(list[4], coreBundleScript(in));
  EXPECT_EQ(list[5], "/* module shell */");
  EXPECT_EQ(list[6], "/* module notification */");
  EXPECT_EQ(list[7], pathModuleScript(kLinux));
  // The scripts depend on each other in this order: each one runs after its predecessors.
  Page page;
  load(page, in);
  EXPECT_EQ(page.json("typeof window.__BRIDGE_INTERNALS__.invoke"), R"("function")");
}

struct OsForm {
  PlatformTraits os;
  bool https;
  std::string_view channel;
  std::string_view otherChannel;
  std::string_view osName;
  std::string_view ipcAddress;    // convertFileSrc('a b', 'ipc')
  std::string_view assetAddress;  // convertFileSrc('/x/ü.png')
  std::string_view pathData;
};

class PageScriptsOs : public ::testing::TestWithParam<OsForm> {};

TEST_P(PageScriptsOs, WritesThePlatformsChannelNameAddressAndPathForms) {
  const auto& f = GetParam();
  auto in = inputsFor(f.os);
  in.useHttpsScheme = f.https;
  in.moduleScripts = {pathModuleScript(f.os), eventModuleScript()};

  const auto shim = hostChannelShimScript(f.os);
  EXPECT_THAT(shim, HasSubstr("owner = " + std::string(f.channel) + ";"));
  EXPECT_THAT(shim, Not(HasSubstr(f.otherChannel)));
  const std::string osConst = "const osName = \"" + std::string(f.osName) + "\";";
  EXPECT_THAT(sendScript(kKey, f.os), HasSubstr(osConst));
  EXPECT_THAT(coreBundleScript(in), HasSubstr(osConst));
  EXPECT_THAT(sendScript(kKey, f.os),
              HasSubstr(R"(const fetchChannelDataCommand = "plugin:__BRIDGE_CHANNEL__|fetch";)"));

  Page page;
  load(page, in);
  EXPECT_EQ(page.json("window.__BRIDGE_INTERNALS__.convertFileSrc('a b', 'ipc')"),
            "\"" + std::string(f.ipcAddress) + "\"");
  EXPECT_EQ(page.json("window.__BRIDGE_INTERNALS__.convertFileSrc('/x/ü.png')"),
            "\"" + std::string(f.assetAddress) + "\"");
  EXPECT_EQ(page.json("window.__BRIDGE_INTERNALS__.plugins.path"), f.pathData);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PageScriptsOs,
    ::testing::Values(
        OsForm{kWindows, false, "window.chrome.webview", "messageHandlers", "windows",
               "http://ipc.localhost/a%20b", "http://asset.localhost/%2Fx%2F%C3%BC.png",
               R"({"sep":"\\","delimiter":";"})"},
        OsForm{kWindows, true, "window.chrome.webview", "messageHandlers", "windows",
               "https://ipc.localhost/a%20b", "https://asset.localhost/%2Fx%2F%C3%BC.png",
               R"({"sep":"\\","delimiter":";"})"},
        // The stamped channel is Linux's only one: no page-world fallback.
        OsForm{kLinux, false, "undefined", "webkit", "linux", "ipc://localhost/a%20b",
               "asset://localhost/%2Fx%2F%C3%BC.png", R"({"sep":"/","delimiter":":"})"},
        // The https setting names the scheme of the Windows address form only.
        OsForm{kLinux, true, "undefined", "webkit", "linux", "ipc://localhost/a%20b",
               "asset://localhost/%2Fx%2F%C3%BC.png", R"({"sep":"/","delimiter":":"})"}),
    [](const auto& info) {
      return std::string(info.param.os.os == shell::OsFamily::Windows ? "Windows" : "Linux") +
             (info.param.https ? "Https" : "Http");
    });

TEST(PageScripts, InvokeKeyIsWrittenOnceAsAConstInsideTheSendScriptsFunctionScope) {
  for (const PlatformTraits& os : {kWindows, kLinux}) {
    auto in = inputsFor(os);
    in.moduleScripts = {pathModuleScript(os), eventModuleScript(), windowModuleScript()};
    std::string all;
    for (const auto& s : documentStartScripts(in)) all += s + "\n";
    EXPECT_EQ(count(all, kKey), 1u);

    const auto send = sendScript(kKey, os);
    const std::string declaration = "const invokeKey = \"" + std::string(kKey) + "\";";
    const auto at = send.find(declaration);
    ASSERT_NE(at, std::string::npos) << send;
    // Inside the function: the scope is open where the key is declared and closes after it.
    const auto scopeOpen = send.find("(function () {");
    ASSERT_NE(scopeOpen, std::string::npos);
    EXPECT_LT(scopeOpen, at);
    int depth = 0;
    for (std::size_t i = scopeOpen; i < at; ++i)
      depth += send[i] == '{' ? 1 : send[i] == '}' ? -1 : 0;
    EXPECT_EQ(depth, 1);

    // And no page object holds it: search every own property reachable from the global object.
    Page page;
    load(page, in);
    EXPECT_EQ(page.json(R"((function (key) {
      const seen = new Set();
      const stack = [globalThis];
      while (stack.length) {
        const o = stack.pop();
        if (seen.has(o)) continue;
        seen.add(o);
        for (const k of Reflect.ownKeys(o)) {
          const d = Object.getOwnPropertyDescriptor(o, k);
          const v = d && d.value;
          if (typeof v === 'string' && v.includes(key)) return String(k);
          if (typeof v === 'function' && Function.prototype.toString.call(v).includes(key)) return String(k);
          if (v && (typeof v === 'object' || typeof v === 'function')) stack.push(v);
        }
        const proto = Object.getPrototypeOf(o);
        if (proto) stack.push(proto);
      }
      return null;
    })(")" + std::string(kKey) +
                        R"("))"),
              "null");
  }
}

// What the send script hands on: the key only inside a text or an object without a prototype
// that it built, the page's own values encoded before the key is near.
TEST(PageScripts, TheKeyLeavesTheSendScriptOnlyInsideWhatItBuilt) {
  Page page;
  ASSERT_EQ(
      page.run("var posted = [];"
               // The web process's stamped channel, for a document it gave no name.
               " globalThis.__SELVARO_HOST__ = { post: (m) => posted.push(m), document: '' };"),
      "");
  load(page, inputsFor(kLinux));
  ASSERT_EQ(page.run(R"JS(
    var I = window.__BRIDGE_INTERNALS__;
    I.postMessage({ cmd: 'plugin:a|b', callback: 1, error: 2, payload: { m: new Map([['k', 1]]) },
                    options: { headers: { 'X-Extra': 'e', 'Bridge-Invoke-Key': 'page value',
                                          'bridge-document': 'page value' } } });
    var call = fetched[0];
  )JS"),
            "");
  EXPECT_EQ(page.json("call.url"), R"("ipc://localhost/plugin%3Aa%7Cb")");
  EXPECT_EQ(
      page.json("[Object.getPrototypeOf(call.init), Object.getPrototypeOf(call.init.headers)]"),
      "[null,null]");
  EXPECT_EQ(page.json("[call.init.method, call.init.body]"), R"(["POST","{\"m\":{\"k\":1}}"])");
  // The page's headers first, lower-cased; the bridge's own override them, and a document
  // header the page made up goes when there is no document to name.
  EXPECT_EQ(page.json("call.init.headers"),
            R"({"x-extra":"e","bridge-invoke-key":")" + std::string(kKey) +
                R"(","content-type":"application/json","bridge-callback":"1","bridge-error":"2"})");

  // When the custom protocol fails, the host channel gets one text: the key member first, then
  // the callback ids (where to answer, known before any text of the page), then the call as JSON
  // of the page's own values, marked as sent after that failure.
  ASSERT_EQ(page.run(R"JS(
    fetchAnswer = () => Promise.reject(new TypeError('blocked'));
    I.postMessage({ cmd: 'plugin:a|b', callback: 3, error: 4, payload: new Uint8Array([5]),
                    options: { headers: { 'X-Extra': 'e' } } });
  )JS"),
            "");
  EXPECT_EQ(page.json("posted"),
            nlohmann::json(std::vector<std::string>{
                               R"({"__BRIDGE_INVOKE_KEY__":")" + std::string(kKey) +
                               R"(","callback":3,"error":4,"cmd":"plugin:a|b","options":)"
                               R"({"headers":{"X-Extra":"e"},"customProtocolIpcBlocked":true},)"
                               R"("payload":[5]})"})
                .dump());
  // Replacing fetch now is too late: the next call goes straight to the host channel.
  ASSERT_EQ(page.run("fetch = () => { throw new Error('page fetch'); };"
                     " I.postMessage({ cmd: 'c', callback: 5, error: 6, payload: null });"),
            "");
  EXPECT_EQ(page.json("[fetched.length, posted.length, JSON.parse(posted[1]).options]"),
            R"([2,2,{"customProtocolIpcBlocked":true}])");
}

// The host answered but the engine stopped the load before the body was read (as a navigation
// under way does): the call ends with an error and is not sent again, which would run it twice.
TEST(PageScripts, AnAnswerWhoseBodyCannotBeReadEndsTheCallWithAnError) {
  Page page;
  ASSERT_EQ(
      page.run(
          "var posted = [];"
          // The web process's stamped channel, for a document it gave no name.
          " globalThis.__SELVARO_HOST__ = { post: (m) => posted.push(m), document: '' };"
          " Response.prototype.arrayBuffer = () => Promise.reject(new TypeError('Load failed'));"
          " fetchAnswer = () => Promise.resolve(Object.create(Response.prototype));"),
      "");
  load(page, inputsFor(kLinux));
  ASSERT_EQ(page.run(R"JS(
    var I = window.__BRIDGE_INTERNALS__;
    var seen = [];
    var ok = I.transformCallback((v) => seen.push(['ok', v]), true);
    var failed = I.transformCallback((v) => seen.push(['error', v]), true);
    I.postMessage({ cmd: 'plugin:a|b', callback: ok, error: failed, payload: null });
  )JS"),
            "");
  EXPECT_EQ(page.json("[seen, fetched.length, posted.length]"),
            R"([[["error","unreadable answer to plugin:a|b"]],1,0])");
}

// A text the host channel refuses before it leaves the page (the web process throws on one over
// the limit; a document without the web process's channel has none to post to): the call ends on
// its error callback with the reason, once, and the page's own posts throw it.
struct ChannelRefusal {
  const char* name;
  const char* channel;  // what the web process put in place before the scripts ran
  const char* reason;
};

class PageScriptsRefusedText : public ::testing::TestWithParam<ChannelRefusal> {};

TEST_P(PageScriptsRefusedText, EndsTheCallOnItsErrorCallback) {
  const ChannelRefusal& refusal = GetParam();
  Page page;
  ASSERT_EQ(page.run(std::string("fetchAnswer = () => Promise.reject(new TypeError('blocked'));") +
                     refusal.channel),
            "");
  load(page, inputsFor(kLinux));
  ASSERT_EQ(page.run(R"JS(
    var I = window.__BRIDGE_INTERNALS__;
    var seen = [];
    var settled = I.invoke('plugin:a|b', { text: 'x' })
        .then((v) => seen.push(['ok', v]), (e) => seen.push(['error', e]));
    var thrown;
    try { window.ipc.postMessage('{}'); } catch (e) { thrown = e.message; }
  )JS"),
            "");
  // The fetch's rejection and then the invoke's settle run as microtasks of the run above.
  EXPECT_EQ(
      page.json("[seen, thrown]"),
      nlohmann::json({nlohmann::json::array({{"error", refusal.reason}}), refusal.reason}).dump());
}

INSTANTIATE_TEST_SUITE_P(
    Channels, PageScriptsRefusedText,
    ::testing::Values(
        ChannelRefusal{"OverTheLimit",
                       "globalThis.__SELVARO_HOST__ = { document: '', post() {"
                       " throw new Error('the message is larger than 67108864 bytes'); } };",
                       "the message is larger than 67108864 bytes"},
        ChannelRefusal{"NoChannel", "", "this document has no host channel"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageScripts, LabelsAreWrittenAsJsonStringLiterals) {
  const std::vector<std::string> labels = {"main",
                                           "",
                                           "quote\"d",
                                           "back\\slash",
                                           "line\nfeed",
                                           "</script><script>alert(1)",
                                           "'single'",
                                           "${template}",
                                           "\xE2\x80\xA8separator",
                                           "caf\xC3\xA9"};
  for (const auto& label : labels) {
    const auto script = metadataScript(shell::Label{label}, shell::Label{label + "-view"});
    Page page;
    ASSERT_EQ(page.run(markerScript()), "");
    ASSERT_EQ(page.run(script), "") << script;
    // The page reads back exactly the labels the host wrote in.
    EXPECT_EQ(page.json("window.__BRIDGE_INTERNALS__.metadata"),
              nlohmann::ordered_json({{"currentWindow", {{"label", label}}},
                                      {"currentWebview", {{"label", label + "-view"}}}})
                  .dump());
  }
}

TEST(PageScripts, ListedGlobalsAndPropertiesAreValueOnly) {
  Page page;
  auto in = inputsFor(kLinux);
  in.moduleScripts = {pathModuleScript(kLinux), eventModuleScript(), windowModuleScript()};
  load(page, in);
  const std::vector<std::pair<std::string, std::string>> defined = {
      {"window", "ipc"},
      {"window", "isBridge"},
      {"window", "__BRIDGE_INTERNALS__"},
      {"window", "__internal_unstable_listeners_function_id__"},
      {"window", "__BRIDGE_EVENT_PLUGIN_INTERNALS__"},
      {"window.__BRIDGE_INTERNALS__", "plugins"},
      {"window.__BRIDGE_INTERNALS__", "postMessage"},
      {"window.__BRIDGE_INTERNALS__", "metadata"},
      {"window.__BRIDGE_INTERNALS__", "__BRIDGE_PATTERN__"},
      {"window.__BRIDGE_INTERNALS__", "ipc"},
      {"window.__BRIDGE_INTERNALS__", "convertFileSrc"},
      {"window.__BRIDGE_INTERNALS__", "transformCallback"},
      {"window.__BRIDGE_INTERNALS__", "unregisterCallback"},
      {"window.__BRIDGE_INTERNALS__", "runCallback"},
      {"window.__BRIDGE_INTERNALS__", "callbacks"},
      {"window.__BRIDGE_INTERNALS__", "invoke"},
  };
  for (const auto& [owner, name] : defined) {
    EXPECT_EQ(page.json("(({writable, enumerable, configurable, value}) => "
                        "[writable, enumerable, configurable, value !== undefined])("
                        "Object.getOwnPropertyDescriptor(" +
                        owner + ", '" + name + "'))"),
              "[false,false,false,true]")
        << owner << "." << name;
  }
  // Frozen where the page must not change members either.
  EXPECT_EQ(
      page.json("[Object.isFrozen(window.ipc), Object.isFrozen(window.__BRIDGE_INTERNALS__.ipc),"
                " Object.isFrozen(window.__BRIDGE_INTERNALS__.__BRIDGE_PATTERN__)]"),
      "[true,true,true]");
  EXPECT_EQ(page.json("window.__BRIDGE_INTERNALS__.__BRIDGE_PATTERN__"),
            R"({"pattern":"brownfield"})");
  // Members of plugins and metadata stay ordinary.
  EXPECT_EQ(page.json("(() => { const i = window.__BRIDGE_INTERNALS__;"
                      " i.plugins.path = 1; i.metadata.currentWindow = 2;"
                      " return [i.plugins.path, i.metadata.currentWindow]; })()"),
            "[1,2]");
  // No public host-API global.
  EXPECT_EQ(page.json("Object.getOwnPropertyNames(globalThis).filter((n) => /^__BRIDGE/.test(n))"),
            R"(["__BRIDGE_INTERNALS__","__BRIDGE_EVENT_PLUGIN_INTERNALS__"])");
}

// Timers are faked: the page runs the due callbacks when the test says so.
TEST(PageScripts, InvokeBeforeIpcExistsWaitsIn50msStepsAndSendsInOrder) {
  Page page;
  ASSERT_EQ(page.run("var timers = []; var setTimeout = (f, ms) => timers.push({ f, ms });"
                     " var fire = () => { const due = timers.splice(0); due.forEach((t) => t.f());"
                     "   return due.map((t) => t.ms); };"
                     " var crypto = { getRandomValues: (a) => { a[0] = Math.random() * 2 ** 32; "
                     "return a; } };"),
            "");
  ASSERT_EQ(page.run(markerScript()), "");
  ASSERT_EQ(page.run(coreScript(kLinux, false)), "");
  ASSERT_EQ(page.run("var I = window.__BRIDGE_INTERNALS__; var sent = [];"
                     " I.invoke('a'); I.invoke('b', { x: 1 }, { headers: { h: 'v' } });"),
            "");
  EXPECT_EQ(page.json("[sent, timers.map((t) => t.ms)]"), "[[],[50]]");
  // Still no ipc: look again 50 ms later.
  EXPECT_EQ(page.json("fire()"), "[50]");
  EXPECT_EQ(page.json("timers.map((t) => t.ms)"), "[50]");
  // ipc appears; a send made meanwhile queues behind the earlier ones.
  ASSERT_EQ(page.run("I.ipc = (m) => sent.push(m); I.invoke('c');"), "");
  EXPECT_EQ(page.json("sent"), "[]");
  page.json("fire()");
  EXPECT_EQ(page.json("sent.map((m) => [m.cmd, m.payload, m.options])"),
            R"([["a",{},null],["b",{"x":1},{"headers":{"h":"v"}}],["c",{},null]])");
  // The messages carry two live callback ids; the success one settles the promise.
  EXPECT_EQ(page.json("sent.every((m) => I.callbacks.has(m.callback) && I.callbacks.has(m.error))"),
            "true");
  ASSERT_EQ(page.run("I.invoke('d');"), "");
  EXPECT_EQ(page.json("[sent.length, timers.length]"), "[4,0]");
  ASSERT_EQ(page.run("var m = sent[0]; I.runCallback(m.callback, 'ok');"), "");
  EXPECT_EQ(page.json("[I.callbacks.has(m.callback), I.callbacks.has(m.error)]"), "[false,false]");
}

TEST(PageScripts, EventDeliveryRunsEachListedListenerWithItsOwnId) {
  Page page;
  auto in = inputsFor(kLinux);
  in.moduleScripts = {eventModuleScript()};
  ASSERT_EQ(page.run("var crypto = { getRandomValues: (a) => { a[0] = Math.random() * 2 ** 32;"
                     " return a; } };"),
            "");
  load(page, in);
  // The registry as the host's listen script leaves it, with listeners 3 and 7 of one event.
  ASSERT_EQ(page.run(R"JS(
    var I = window.__BRIDGE_INTERNALS__;
    var got = [];
    var h3 = I.transformCallback((e) => got.push(e));
    var h7 = I.transformCallback((e) => got.push(e));
    window.__internal_unstable_listeners_object_id__ = Object.create(null);
    window.__internal_unstable_listeners_object_id__['my-event'] = Object.create(null);
    Object.defineProperty(window.__internal_unstable_listeners_object_id__['my-event'], 3,
        { value: { target: { kind: 'Any' }, handlerId: h3 }, configurable: true });
    Object.defineProperty(window.__internal_unstable_listeners_object_id__['my-event'], 7,
        { value: { target: { kind: 'Any' }, handlerId: h7 }, configurable: true });
    (function () { const fn = window['__internal_unstable_listeners_function_id__'];
      fn && fn({event: 'my-event', payload: {n: 1}}, [3,9,7]) })();
  )JS"),
            "");
  // Id 9 has no record and runs nothing; each callback keeps an event with its own id.
  EXPECT_EQ(
      page.json("got"),
      R"([{"event":"my-event","payload":{"n":1},"id":3},{"event":"my-event","payload":{"n":1},"id":7}])");
  // unregisterListener drops the page callback but keeps the record.
  ASSERT_EQ(page.run("window.__BRIDGE_EVENT_PLUGIN_INTERNALS__.unregisterListener('my-event', 3);"
                     "window.__BRIDGE_EVENT_PLUGIN_INTERNALS__.unregisterListener('other', 1);"),
            "");
  EXPECT_EQ(
      page.json("[I.callbacks.has(h3), I.callbacks.has(h7),"
                " window.__internal_unstable_listeners_object_id__['my-event'][3] !== undefined]"),
      "[false,true,true]");
}

TEST(PageScripts, MarkerKeepsAnInternalsObjectThatAlreadyExists) {
  Page page;
  ASSERT_EQ(page.run("window.__BRIDGE_INTERNALS__ = { earlier: true };"), "");
  ASSERT_EQ(page.run(markerScript()), "");
  EXPECT_EQ(page.json("[window.isBridge, window.__BRIDGE_INTERNALS__.earlier]"), "[true,true]");
}

TEST(PageScripts, PrototypeFreezeIsPresentOnlyWhenSwitchedOn) {
  for (const bool on : {false, true}) {
    auto in = inputsFor(kLinux);
    in.freezePrototype = on;
    EXPECT_EQ(coreBundleScript(in).find("Object.freeze(Object.prototype)") != std::string::npos,
              on);
    Page page;
    load(page, in);
    EXPECT_EQ(page.json("Object.isFrozen(Object.prototype)"), on ? "true" : "false");
  }
}

TEST(PageScripts, EveryScriptParsesAndHasNoPlaceholderLeft) {
  for (const PlatformTraits& os : {kWindows, kLinux}) {
    for (const bool on : {false, true}) {
      auto in = inputsFor(os);
      in.freezePrototype = on;
      in.useHttpsScheme = on;
      in.moduleScripts = {pathModuleScript(os), eventModuleScript(), windowModuleScript()};
      Page page;
      for (const auto& script : documentStartScripts(in)) {
        std::string error;
        EXPECT_TRUE(page.parses(script, &error)) << error << "\n" << script;
        EXPECT_THAT(script, Not(HasSubstr("__TEMPLATE_")));
      }
    }
  }
}

}  // namespace
}  // namespace selvaro::bridge::scripts
