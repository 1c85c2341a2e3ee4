// The page bridge in the real web view: the page scripts, both transports and the answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/e2e_fixture.hpp"
#include "support/wait.hpp"

namespace selvaro::testing {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Has no script of its own, so what a test observes comes from the bridge or from the script
// handed to `eval`.
constexpr const char* kPlainPage =
    "<!doctype html><html><head><title>bridge</title></head><body>bridge</body></html>";

// Adds no SetUp: the tests serve different pages, headers and start paths, so each registers its
// pages first and then starts the host itself.
class BridgeE2E : public E2ETest<> {};

TEST_F(BridgeE2E, InvokeAnswersJsonAndBytesOverTheCustomProtocol) {
  server_.page("/", kPlainPage);
  startHost("/");
  // Recording has to be on before the first call, since the list is compared whole at the end. In
  // the recorded addresses the command name is percent-encoded: `:` becomes %3A and `|` becomes
  // %7C.
  ASSERT_TRUE(host_->recordBridgeRequests());
  // Binary data inside an object is written as JSON numbers, while a buffer passed as the whole
  // payload travels as raw bytes. The byte patterns repeat every 256 and 251 positions, so lost or
  // shifted data shows up. The sum of 2^20 bytes is at most 267,386,880, well within the 32 bits
  // that `>>> 0` keeps.
  const json out = eval(R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const out = {};
    out.json = await I.invoke('plugin:test|echo', {
      text: 'é "q" \\', n: [1, 2.5, null], map: new Map([['k', 1]]), u8: new Uint8Array([1, 255]),
      ab: new Uint8Array([3]).buffer, custom: { __BRIDGE_TO_IPC_KEY__: () => 'custom' } });
    out.empty = await I.invoke('plugin:test|echo');
    // A plain array is a list of byte values and travels as those bytes.
    out.array = Array.from(new Uint8Array(await I.invoke('plugin:test|echo', [1, 2, 255])));

    const up = new Uint8Array(1 << 20);
    let sum = 0;
    for (let i = 0; i < up.length; i++) { up[i] = (i * 7) & 255; sum = (sum + up[i]) >>> 0; }
    out.count = await I.invoke('plugin:test|byte_count', up.buffer);
    out.expectedSum = sum;

    const echoed = await I.invoke('plugin:test|echo', up);
    out.echoedIsBuffer = echoed instanceof ArrayBuffer;
    const back = new Uint8Array(echoed);
    out.echoedSame = back.length === up.length && back.every((b, i) => b === up[i]);

    const down = await I.invoke('plugin:test|make_bytes', { size: 1 << 20 });
    const d = new Uint8Array(down);
    out.downSize = d.length;
    out.downSame = d.every((b, i) => b === i % 251);
    return out;
  )JS");
  // The Map arrives as an object, both binary members as arrays of numbers, and the custom object
  // as whatever its `__BRIDGE_TO_IPC_KEY__` function returned.
  EXPECT_EQ(out["json"], json::parse(R"({"text":"é \"q\" \\","n":[1,2.5,null],"map":{"k":1},)"
                                     R"("u8":[1,255],"ab":[3],"custom":"custom"})"));
  // A call without arguments still carries a payload, the empty object, which the echo hands back.
  EXPECT_EQ(out["empty"], json::object());
  EXPECT_EQ(out["array"], json::parse("[1,2,255]"));
  // The page computed the expected sum from the bytes it sent, so this checks the upload by
  // itself, without relying on the answer's bytes as the echo does.
  EXPECT_EQ(out["count"], (json{{"size", 1 << 20}, {"sum", out["expectedSum"]}}));
  EXPECT_EQ(out["echoedIsBuffer"], true);
  EXPECT_EQ(out["echoedSame"], true);
  EXPECT_EQ(out["downSize"], 1 << 20);
  EXPECT_EQ(out["downSame"], true);
  // Every call went over the custom protocol, to the address form of this platform.
  EXPECT_EQ(
      host_->bridgeRequests(),
      (json{"ipc://localhost/plugin%3Atest%7Cecho", "ipc://localhost/plugin%3Atest%7Cecho",
            "ipc://localhost/plugin%3Atest%7Cecho", "ipc://localhost/plugin%3Atest%7Cbyte_count",
            "ipc://localhost/plugin%3Atest%7Cecho", "ipc://localhost/plugin%3Atest%7Cmake_bytes"}));
  // Requests and answers keep their native references balanced: GLib reports every misstep.
  EXPECT_THAT(host_->stderrText(), Not(HasSubstr("CRITICAL")));
}

TEST_F(BridgeE2E, ErrorAnswersRejectWithTheDecodedValue) {
  server_.page("/", kPlainPage);
  startHost("/");
  // `settle` wraps both outcomes under different keys, so a call that wrongly succeeds gives `ok`
  // and fails the comparison instead of passing for an error with the same value.
  const json out = eval(R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: e }));
    return [
      await settle(I.invoke('plugin:test|fail', { value: { code: 7, why: ['a', 'b'] } })),
      await settle(I.invoke('plugin:test|fail', { value: 'plain text' })),
      await settle(I.invoke('plugin:test|fail', {})),
      await settle(I.invoke('plugin:test|no_such_command')),
    ];
  )JS");
  // An object given as the error reaches the page as an object and a string as a bare string,
  // without a second layer of JSON quotes. The last two errors come from the host: a missing
  // argument, then an unknown command named without its plugin prefix.
  EXPECT_EQ(out[0], json::parse(R"({"error":{"code":7,"why":["a","b"]}})"));
  EXPECT_EQ(out[1], json::parse(R"({"error":"plain text"})"));
  EXPECT_EQ(out[2], json::parse(R"({"error":"command fail missing required key value"})"));
  EXPECT_EQ(out[3], json::parse(R"({"error":"Command no_such_command not found"})"));
}

TEST_F(BridgeE2E, StatusHeadersAndBodyOfEveryAnswerReachThePage) {
  server_.page("/", kPlainPage);
  startHost("/");
  // Plain `fetch` is used because `invoke` would turn the answer into a resolved or rejected value
  // and hide the status and headers.
  const json out = eval(R"JS(
    const url = window.__BRIDGE_INTERNALS__.convertFileSrc('plugin:test|echo', 'ipc');
    const read = async (init) => {
      const r = await fetch(url, init);
      return { status: r.status, type: r.headers.get('Content-Type'),
               response: r.headers.get('Bridge-Response'), body: await r.text() };
    };
    return {
      get: await read({ method: 'GET' }),
      textPlain: await read({ method: 'POST', body: 'x', headers: { 'Content-Type': 'text/plain',
        'Bridge-Invoke-Key': 'parsed-before-the-key', 'Bridge-Callback': '1', 'Bridge-Error': '2' } }),
      noKey: await read({ method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } }),
    };
  )JS");
  // An absent header reads as null. The line break inside the raw string lies between JSON tokens,
  // so the parser skips it.
  EXPECT_EQ(out["get"], json::parse(R"({"status":405,"type":"text/plain","response":null,
      "body":"only POST and OPTIONS are allowed"})"));
  // This request carries a key that is not the run's, yet the error is about the content type:
  // that is judged before the key is looked at.
  EXPECT_EQ(out["textPlain"], json::parse(R"({"status":500,"type":"text/plain","response":null,
      "body":"content type text/plain is not implemented"})"));
  // With an accepted content type the request gets one step further and stops at the absent key.
  // The body `{}` is valid, so it cannot be the cause.
  EXPECT_EQ(out["noKey"], json::parse(R"({"status":500,"type":"text/plain","response":null,
      "body":"missing Bridge-Invoke-Key header"})"));
}

TEST_F(BridgeE2E, APageWhosePolicyBlocksTheSchemeIsAnsweredByTheFallback) {
  // The policy names no `connect-src`, so fetches fall under `default-src`, and 'self' does not
  // cover the `ipc:` scheme. The page's calls over the custom protocol are therefore blocked by
  // the engine.
  server_.page("/csp", kPlainPage,
               {{"Content-Security-Policy", "default-src 'self' 'unsafe-inline'"}});
  startHost("/csp");
  // The calls run one after another: the first meets the block, and the later ones check that the
  // fallback goes on working for objects, bytes and rejections.
  const json out = eval(R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const out = {};
    out.first = await I.invoke('plugin:test|echo', { a: [1, 2] });
    out.second = await I.invoke('plugin:test|echo', { b: 'two' });
    out.bytes = await I.invoke('plugin:test|echo_bytes', new Uint8Array([0, 7, 255]));
    out.error = await I.invoke('plugin:test|fail', { value: { code: 1 } }).catch((e) => ({ rejected: e }));
    return out;
  )JS");
  EXPECT_EQ(out["first"], json::parse(R"({"a":[1,2]})"));
  EXPECT_EQ(out["second"], json::parse(R"({"b":"two"})"));
  // With the protocol blocked (the messages say so), byte answers come back as arrays of numbers.
  EXPECT_EQ(out["bytes"], json::parse("[0,7,255]"));
  EXPECT_EQ(out["error"], json::parse(R"({"rejected":{"code":1}})"));
}

TEST_F(BridgeE2E, AWrongKeyGetsNoAnswerAndOneLineWithoutTheRealKey) {
  server_.page("/", kPlainPage);
  startHost("/");
  // The real key is needed both for the barrier message and to check that it stays out of the log.
  // The two wrong keys are also 20 characters long, so they differ from it in content, not in
  // length.
  const std::string realKey = host_->invokeKey();
  ASSERT_EQ(realKey.size(), 20u);
  // Both callbacks of the wrong-key message record into `ran`, so an answer of either kind would
  // be noticed. The real key is spliced in through `json(...).dump()`, which yields a quoted and
  // escaped literal that is valid in the script.
  const json out = eval(R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const ran = [];
    const callback = I.transformCallback(() => ran.push('callback'), true);
    const error = I.transformCallback(() => ran.push('error'), true);
    window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:test|echo', callback, error,
      payload: { x: 1 }, options: {}, __BRIDGE_INVOKE_KEY__: 'fallback-wrong-key!!' }));
    // The same message with the run's key, posted after it, is answered after the host dealt
    // with the first one.
    await new Promise((resolve) => {
      const answered = I.transformCallback(resolve, true);
      window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:test|echo', callback: answered,
        error: answered, payload: { x: 2 }, options: {}, __BRIDGE_INVOKE_KEY__: )JS" +
                        json(realKey).dump() + R"JS( }));
    });
    // Over the custom protocol the host drops the request unanswered; the transport still
    // finishes it, as a failed load, rather than leaving the fetch open for good.
    const crafted = await Promise.race([
      fetch(I.convertFileSrc('plugin:test|echo', 'ipc'), { method: 'POST', body: '{}',
        headers: { 'Content-Type': 'application/json', 'Bridge-Callback': '1', 'Bridge-Error': '2',
                   'Bridge-Invoke-Key': 'protocol-wrong-key!!' } }).then(() => 'answered', () => 'failed'),
      new Promise((r) => setTimeout(() => r('pending'), 5000))]);
    // The page still works after the dropped call.
    const after = await I.invoke('plugin:test|echo', { after: true });
    return { ran, after, crafted };
  )JS");
  // Empty although a later message on the same channel has been answered, so this is not merely an
  // answer still on its way.
  EXPECT_EQ(out["ran"], json::array());
  // The race tells three outcomes apart: 'answered' if the host replied, 'pending' if the fetch
  // was still open after five seconds, and 'failed' if the load was ended.
  EXPECT_EQ(out["crafted"], "failed");
  EXPECT_EQ(out["after"], json::parse(R"({"after":true})"));

  // Written before the later calls were answered; our reader of the host's output may lag.
  ASSERT_TRUE(waitUntil([&] {
    // The two markers are the first six characters of the wrong keys. Those keys begin
    // differently, so the line from the host channel and the line from the custom protocol can be
    // told apart.
    const std::string text = host_->stderrText();
    return text.find("fallba") != std::string::npos && text.find("protoc") != std::string::npos;
  })) << host_->stderrText();
  const std::string err = host_->stderrText();
  EXPECT_THAT(err, Not(HasSubstr(realKey)));
  EXPECT_THAT(err, Not(HasSubstr("CRITICAL")));
  // One line per dropped call, with the first bytes of the key received.
  for (const std::string wrong : {"fallba", "protoc"}) {
    int lines = 0;
    std::size_t start = 0;
    // Counts lines rather than occurrences, so a line that held the marker twice would still count
    // once.
    while (start < err.size()) {
      const auto end = err.find('\n', start);
      const auto line =
          err.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (line.find(wrong) != std::string::npos) ++lines;
      // A last line without a newline ends here. Without this exit `npos + 1` would wrap to 0 and
      // the scan would start over without end.
      if (end == std::string::npos) break;
      start = end + 1;
    }
    EXPECT_EQ(lines, 1) << wrong << "\n" << err;
  }
}

TEST_F(BridgeE2E, ChannelMessagesFromTheSizeLimitOnArriveThroughTheFetchCommand) {
  server_.page("/", kPlainPage);
  startHost("/");
  // The messages of one channel call, and the bridge requests the page made meanwhile.
  const auto collect = [&](const std::string& kind, const std::string& sizes) {
    // Called again for each collection: the second list is expected to hold just its own two
    // requests. The check is an EXPECT because ASSERT returns without a value, which a lambda
    // returning json cannot do.
    EXPECT_TRUE(host_->recordBridgeRequests());
    // `sizes` is spliced in as script text and serves both as the command's argument and as the
    // number of messages to wait for. The command's own answer does not end the wait, since
    // messages may arrive after it; the loop polls every 20 ms until the last one is there.
    const json got = eval(R"JS(
      const I = window.__BRIDGE_INTERNALS__;
      const sizes = )JS" + sizes +
                          R"JS(;
      const got = [];
      const id = I.transformCallback((m) => got.push(m));
      await I.invoke('plugin:test|channel', { channel: '__CHANNEL__:' + id, sizes, kind: ')JS" +
                          kind + R"JS(' });
      while (got.length < sizes.length) await new Promise((r) => setTimeout(r, 20));
      return got.map((m) => ({
        index: m.index,
        size: m.message instanceof ArrayBuffer ? m.message.byteLength : JSON.stringify(m.message).length,
        isBuffer: m.message instanceof ArrayBuffer }));
    )JS");
    return json{{"messages", got}, {"requests", host_->bridgeRequests()}};
  };
  // Each pair straddles a limit: JSON text is fetched from 8192 characters on and bytes from 1024
  // on, so the first message of each pair is delivered directly and the second needs a fetch.
  const json jsonCase = collect("json", "[8191, 8192]");
  const json byteCase = collect("bytes", "[1023, 1024]");
  // Messages keep their order and type whichever way they came. For JSON the size is the length of
  // the value written out again, so a string's quotes count towards it.
  EXPECT_EQ(jsonCase["messages"], json::parse(R"([{"index":0,"size":8191,"isBuffer":false},
                                                  {"index":1,"size":8192,"isBuffer":false}])"));
  EXPECT_EQ(byteCase["messages"], json::parse(R"([{"index":0,"size":1023,"isBuffer":true},
                                                  {"index":1,"size":1024,"isBuffer":true}])"));
  // One call of the command itself, and one fetch for the one message over the limit.
  const std::string fetch = "ipc://localhost/plugin%3A__BRIDGE_CHANNEL__%7Cfetch";
  const std::string channel = "ipc://localhost/plugin%3Atest%7Cchannel";
  EXPECT_EQ(jsonCase["requests"], (json{channel, fetch}));
  EXPECT_EQ(byteCase["requests"], (json{channel, fetch}));
}

TEST_F(BridgeE2E, TheFirstScriptOfEveryDocumentAndFrameSeesTheBridge) {
  // An inline script in the head runs while the document is still being parsed. If the bridge were
  // installed later, reading `metadata` would throw and `__seen` would stay unset.
  const std::string probe =
      "<script>window.__seen = { isBridge: window.isBridge,"
      " window: window.__BRIDGE_INTERNALS__.metadata.currentWindow.label,"
      " webview: window.__BRIDGE_INTERNALS__.metadata.currentWebview.label,"
      " invoke: typeof window.__BRIDGE_INTERNALS__.invoke };</script>";
  // The frame is served from the same origin as the page; otherwise the top document could not
  // read `__seen` from the frame's window.
  server_.page("/", "<!doctype html><html><head>" + probe +
                        "</head><body><iframe src=\"/frame\"></iframe></body></html>");
  server_.page("/frame", "<!doctype html><html><head>" + probe + "</head><body></body></html>");
  startHost("/");
  // The frame may have finished loading before this script runs, and its `load` event would not
  // come again. So the value is looked for first, and the event awaited only if it is absent.
  const json out = eval(R"JS(
    const frame = document.querySelector('iframe');
    if (!frame.contentWindow.__seen) await new Promise((r) => frame.addEventListener('load', r));
    return { top: window.__seen, frame: frame.contentWindow.__seen };
  )JS");
  // One expectation serves both documents: the frame reports the labels of the window and web view
  // it sits in, not labels of its own.
  const json expected =
      json::parse(R"({"isBridge":true,"window":"main","webview":"main","invoke":"function"})");
  EXPECT_EQ(out["top"], expected);
  EXPECT_EQ(out["frame"], expected);
}

TEST_F(BridgeE2E, PageScriptCannotReplaceOrDeleteTheBridgeObjects) {
  server_.page("/", kPlainPage);
  startHost("/");
  // Code made with `new Function` is sloppy unless it says 'use strict', whatever the mode of the
  // code around it. Both modes are tried because they fail differently: a sloppy write to a
  // read-only property is silently ignored and a refused `delete` gives false, while strict code
  // gets a TypeError.
  const json out = eval(R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const invoke = I.invoke;
    const sloppy = new Function(`
      window.__BRIDGE_INTERNALS__ = {}; window.isBridge = false;
      window.__BRIDGE_INTERNALS__.invoke = () => 0;
      window.__BRIDGE_INTERNALS__.__BRIDGE_PATTERN__.pattern = 'other';
      return [delete window.__BRIDGE_INTERNALS__, delete window.isBridge,
              delete window.__BRIDGE_INTERNALS__.invoke];`)();
    const strictThrows = (f) => { try { f(); return false; } catch (e) { return e instanceof TypeError; } };
    const strict = [
      strictThrows(new Function(`'use strict'; window.__BRIDGE_INTERNALS__ = {};`)),
      strictThrows(new Function(`'use strict'; window.isBridge = false;`)),
      strictThrows(new Function(`'use strict'; window.__BRIDGE_INTERNALS__.invoke = null;`)),
      strictThrows(new Function(`'use strict'; delete window.__BRIDGE_INTERNALS__;`)),
      strictThrows(new Function(`'use strict'; delete window.isBridge;`)),
      strictThrows(new Function(`'use strict'; delete window.__BRIDGE_INTERNALS__.invoke;`)),
      strictThrows(new Function(`'use strict'; window.__BRIDGE_INTERNALS__.__BRIDGE_PATTERN__.pattern = 'x';`)),
    ];
    const names = Object.getOwnPropertyNames(window)
        .filter((n) => /bridge|ipc|listeners|__/i.test(n)).sort();
    return {
      sloppyDeletes: sloppy,
      strict,
      unchanged: window.__BRIDGE_INTERNALS__ === I && I.invoke === invoke && window.isBridge === true,
      stillWorks: await I.invoke('plugin:test|echo', { ok: 1 }),
      pattern: I.__BRIDGE_PATTERN__,
      patternFrozen: Object.isFrozen(I.__BRIDGE_PATTERN__),
      names,
    };
  )JS");
  EXPECT_EQ(out["sloppyDeletes"], json::parse("[false,false,false]"));
  EXPECT_EQ(out["strict"], json::parse("[true,true,true,true,true,true,true]"));
  // Compared by identity with references taken before the attempts, so a replacement that looked
  // and behaved alike would still be caught.
  EXPECT_EQ(out["unchanged"], true);
  EXPECT_EQ(out["stillWorks"], json::parse(R"({"ok":1})"));
  EXPECT_EQ(out["pattern"], json::parse(R"({"pattern":"brownfield"})"));
  EXPECT_EQ(out["patternFrozen"], true);
  // The bridge's globals, and no public host-API object beside them.
  EXPECT_EQ(out["names"], (json{"__BRIDGE_EVENT_PLUGIN_INTERNALS__", "__BRIDGE_INTERNALS__",
                                "__internal_unstable_listeners_function_id__", "ipc", "isBridge"}));
}

TEST_F(BridgeE2E, DragRegionPressesCallTheWindowCommands) {
  // The regions cover three cases: the attribute present, set to "false" and absent. The span
  // inside the first has no attribute itself, which makes it a separate case.
  server_.page("/", R"HTML(<!doctype html><html><body style="margin:0">
    <div id="drag" data-bridge-drag-region style="height:40px"><span id="child">title</span></div>
    <div id="off" data-bridge-drag-region="false" style="height:40px"></div>
    <div id="plain" style="height:40px"></div></body></html>)HTML");
  startHost("/");
  ASSERT_TRUE(host_->recordBridgeRequests());
  // `dispatchEvent` runs the listeners before it returns, so `defaultPrevented` already tells
  // whether the bridge handled the press. `detail` is the click count and `button` 0 the primary
  // button; `init` is spread last and overrides these defaults.
  const json out = eval(R"JS(
    const seenByPage = [];
    window.addEventListener('mousedown', () => seenByPage.push('window'));
    const press = (id, init) => {
      const event = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, detail: 1, ...init });
      document.getElementById(id).dispatchEvent(event);
      return event.defaultPrevented;
    };
    const cases = {
      single: press('drag', {}),
      double: press('drag', { detail: 2 }),
      triple: press('drag', { detail: 3 }),
      secondary: press('drag', { button: 2 }),
      child: press('child', {}),
      off: press('off', {}),
      plain: press('plain', {}),
    };
    // A later call as the barrier: the presses' calls started before it.
    await window.__BRIDGE_INTERNALS__.invoke('plugin:test|echo', {});
    return { cases, seenByPage: seenByPage.length };
  )JS");
  json commands = json::array();
  // Strips the common prefix, leaving the still encoded command names in the order the requests
  // were made.
  for (const auto& url : host_->bridgeRequests()) {
    commands.push_back(url.get<std::string>().substr(std::string("ipc://localhost/").size()));
  }
  // Single and double presses of the primary button directly on the region are handled. The press
  // on the child bubbles up through the region but is left alone, because its target lacks the
  // attribute.
  EXPECT_EQ(out["cases"], json::parse(R"({"single":true,"double":true,"triple":false,
      "secondary":false,"child":false,"off":false,"plain":false})"));
  // The two handled presses stop there; the five others reach the page's own listener.
  EXPECT_EQ(out["seenByPage"], 5);
  // A single press starts a drag and a double press toggles maximizing; the echo is the barrier.
  // As the whole list is compared, a command sent for one of the other five presses would fail
  // here.
  EXPECT_EQ(commands, (json{"plugin%3Awindow%7Cstart_dragging",
                            "plugin%3Awindow%7Cinternal_toggle_maximize", "plugin%3Atest%7Cecho"}));
}

}  // namespace
}  // namespace selvaro::testing
