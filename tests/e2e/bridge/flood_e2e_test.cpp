// A page that floods the host, in the real web view over both transports: large objects of many
// short keys with the key and, straight to the host channel, without it; a value nested as deep
// as the page's engine will write; bodies and messages over the limits; text no JSON reader takes;
// a member named "__proto__". The program stays responsive, refuses with clear errors, gives its
// memory back and hands values back as they were. And a frame of another origin that posts texts
// of a gigabyte: they never reach the program.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "e2e/bridge/transports.hpp"
#include "support/e2e_fixture.hpp"
#include "support/wait.hpp"

namespace selvaro::testing {
namespace {

using nlohmann::json;

constexpr const char* kPage = "<!doctype html><title>flood</title><body>flood</body>";

// An object of 80,000 short keys: about a megabyte of JSON.
constexpr const char* kBigObject = R"JS(
  const big = {};
  for (let i = 0; i < 80000; i++) big['k' + i] = 1;
)JS";

class FloodE2E : public E2ETest<::testing::TestWithParam<Transport>> {
 protected:
  void SetUp() override {
    servePerTransport(server_, kPage);
    startHost(GetParam().path);
  }

  // A flood takes longer than one call.
  json eval(const std::string& body) { return E2EHost::eval(body, 60s); }

  std::uint64_t heap() {
    auto reply = host_->request({{"op", "heap"}});
    return reply && reply->is_number() ? reply->get<std::uint64_t>() : 0;
  }

  bool hostChannel() const { return GetParam().hostChannel(); }
};

// How many lines of the host's standard error (the web process writes there too) hold `what`.
std::size_t linesWith(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Waits until the host's standard error holds `count` lines with `what`; how many it holds.
std::size_t waitForLines(const HostProcess& host, const std::string& what, std::size_t count) {
  waitUntil([&] { return linesWith(host.stderrText(), what) >= count; });
  return linesWith(host.stderrText(), what);
}

constexpr const char* kDroppedInWebProcess = "was dropped in the web process";

// Calls keep their order, so a small call made between two halves of a flood is answered before
// the flood's last call: the large ones are read off the main thread, the small one at its turn.
TEST_P(FloodE2E, ACallMadeDuringAFloodIsAnsweredBeforeItsLastCall) {
  const json order = eval(std::string(kBigObject) + R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const order = [];
    const calls = [];
    const flood = (i) => calls.push(I.invoke('plugin:test|where', big).then(() => order.push('flood ' + i)));
    for (let i = 0; i < 5; i++) flood(i);
    calls.push(I.invoke('plugin:test|echo', { small: 1 }).then((v) => order.push('small ' + v.small)));
    for (let i = 5; i < 10; i++) flood(i);
    await Promise.all(calls);
    return order;
  )JS");
  ASSERT_EQ(order.size(), 11u) << order.dump();
  std::size_t small = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] == "small 1") small = i;
  }
  EXPECT_EQ(order.back(), "flood 9") << order.dump();
  EXPECT_LT(small, order.size() - 1) << order.dump();
}

// Without the key, straight to the host channel: each text is refused on a look at its top level,
// and the page's own calls go on.
TEST_P(FloodE2E, KeylessTextsStraightToTheHostChannelHoldNothingUp) {
  const json out = eval(std::string(kBigObject) + R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const text = JSON.stringify({ cmd: 'plugin:test|where', callback: 1, error: 2, payload: big });
    const order = [];
    for (let i = 0; i < 5; i++) window.ipc.postMessage(text);
    const small = I.invoke('plugin:test|echo', { small: 1 }).then(() => order.push('small'));
    for (let i = 0; i < 5; i++) window.ipc.postMessage(text);
    await small;
    // A call after the whole flood: by its answer every keyless text has been refused.
    await I.invoke('plugin:test|echo', {}).then(() => order.push('after'));
    return order;
  )JS");
  EXPECT_EQ(out, json::array({"small", "after"}));
  EXPECT_EQ(host_->stderrText().find("mismatch"), std::string::npos)
      << "a text without a key is not a wrong key";
}

TEST_P(FloodE2E, AValueNestedAsDeepAsTheEngineWritesIsRefusedWithAClearError) {
  const json out = eval(R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    // As deep as this engine will write it, through a replacer as the send script does.
    let depth = 1 << 17;
    let value;
    for (;;) {
      value = 0;
      for (let i = 0; i < depth; i++) value = [value];
      try { JSON.stringify(value, (k, v) => v); break; } catch (e) { depth >>= 1; }
    }
    const refused = await I.invoke('plugin:event|emit', { event: 'deep', payload: value })
        .then(() => 'answered', (e) => String(e));
    const after = await I.invoke('plugin:test|echo', { after: 1 });
    return { depth, refused, after };
  )JS");
  EXPECT_GT(out["depth"].get<int>(), 1000);
  EXPECT_EQ(out["refused"], "JSON nested deeper than 128 levels is not accepted");
  EXPECT_EQ(out["after"], json({{"after", 1}}));
}

TEST_P(FloodE2E, InputOverTheLimitsIsRefusedAndTheHeapComesBack) {
  // Warm up every path once, so what stays allocated for good is in the first reading.
  eval(std::string(kBigObject) + R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    await I.invoke('plugin:test|where', big);
    await I.invoke('plugin:test|echo', 'x'.repeat(1000));
    return true;
  )JS");
  const std::uint64_t before = heap();
  ASSERT_GT(before, 0u);

  const json out = eval(std::string(kBigObject) + R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const settle = (p) => p.then(() => 'answered', (e) => String(e));
    const over = (64 << 20) + 1;
    const refused = )JS" +
                        std::string(hostChannel() ? R"JS(
      // The host channel carries text: one of more than 64 MiB.
      await settle(I.invoke('plugin:test|echo', 'x'.repeat(over)));
    )JS"
                                                  : R"JS(
      // The custom protocol carries bytes: a body of more than 64 MiB.
      await settle(I.invoke('plugin:test|byte_count', new Uint8Array(over)));
    )JS") + R"JS(
    const calls = [];
    for (let i = 0; i < 20; i++) calls.push(I.invoke('plugin:test|where', big));
    await Promise.all(calls);
    const after = await I.invoke('plugin:test|echo', { after: 1 });
    return { refused, after };
  )JS");
  EXPECT_EQ(out["refused"], hostChannel() ? "the message is larger than 67108864 bytes"
                                          : "the request body is larger than 67108864 bytes");
  EXPECT_EQ(out["after"], json({{"after", 1}}));
  // The host channel's text never left the web process, which said so.
  if (hostChannel()) {
    EXPECT_EQ(waitForLines(*host_, kDroppedInWebProcess, 1), 1u);
  }
  // Some hundred megabytes went through; what the program holds afterwards is about what it
  // held before.
  const std::uint64_t after = heap();
  EXPECT_LT(after, before + (std::uint64_t{16} << 20)) << before << " → " << after;
}

// A lone surrogate, which the engine writes as an escape that no JSON reader takes. Wherever it
// sits, even in the command ahead of everything the host needs to answer, the call is refused
// with an error the page sees, and the calls after it go on.
TEST_P(FloodE2E, ACallWithTextTheHostCannotReadIsStillAnswered) {
  const json out = eval(R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const lone = '\uD800';
    const settle = (p) => p.then((v) => ['answered', v], (e) => ['refused', String(e)]);
    return {
      value: await settle(I.invoke('plugin:test|echo', { text: 'a' + lone })),
      name: await settle(I.invoke('plugin:test|echo', { [lone]: 1 })),
      header: await settle(I.invoke('plugin:test|echo', {}, { headers: { 'X-Text': lone } })),
      command: await settle(I.invoke('plugin:test|echo' + lone, {})),
      after: await I.invoke('plugin:test|echo', { after: 1 }),
    };
  )JS");
  for (const char* where : {"value", "name", "header", "command"}) {
    ASSERT_TRUE(out.contains(where)) << out.dump();
    EXPECT_EQ(out[where][0], "refused") << where << ": " << out[where].dump();
    EXPECT_NE(out[where][1], "") << where;
  }
  EXPECT_EQ(out["after"], json({{"after", 1}}));
}

// A member named "__proto__" (JSON.parse makes it a member) stays a member on the way back: in an
// answer, and in an event another document emitted, where it must not become the prototype of
// the payload the listener is handed.
TEST_P(FloodE2E, AMemberNamedProtoComesBackAsAMember) {
  const json out = eval(R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const sent = JSON.parse('{"__proto__": {"inherited": 1}, "a": 1}');
    const shape = (v) => ({ own: Object.keys(v), inherited: v.inherited === 1,
                           plain: Object.getPrototypeOf(v) === Object.prototype });
    const answer = await I.invoke('plugin:test|echo', sent);
    const heard = await new Promise((resolve) => {
      const handler = I.transformCallback((event) => resolve(event.payload));
      I.invoke('plugin:event|listen', { event: 'proto', target: { kind: 'Any' }, handler })
        .then(() => I.invoke('plugin:event|emit', { event: 'proto', payload: sent }));
    });
    return { answer: shape(answer), event: shape(heard) };
  )JS");
  const json asMember = {{"own", {"__proto__", "a"}}, {"inherited", false}, {"plain", true}};
  EXPECT_EQ(out["answer"], asMember) << out.dump();
  EXPECT_EQ(out["event"], asMember) << out.dump();
}

// A bare Uint8Array is the whole payload of `from_bytes`: raw bytes over the custom protocol,
// an array of numbers over the host channel; both make the image.
TEST_P(FloodE2E, ABareByteArrayIsTheWholePayloadOfFromBytes) {
  const json out = eval(R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const png = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk'
        + '+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=='), (c) => c.charCodeAt(0));
    try {
      const rid = await I.invoke('plugin:image|from_bytes', png);
      return await I.invoke('plugin:image|size', { rid });
    } catch (e) { return String(e); }
  )JS");
  EXPECT_EQ(out, json({{"width", 1}, {"height", 1}})) << out.dump();
}

INSTANTIATE_TEST_SUITE_P(Transports, FloodE2E, eachTransport(), transportName);

// The host-channel text is measured before it leaves the web process: in UTF-16 units first,
// without converting it, then in UTF-8 bytes once converted (up to three per unit). Over the
// limit either way, the call is refused with the limit's text and one line on standard error;
// within it, the call is carried.
struct TextSize {
  const char* name;
  const char* text;     // page expression of the payload
  const char* refused;  // the line's measure, or null when the call is carried
};

class HostChannelTextE2E : public E2ETest<::testing::TestWithParam<TextSize>> {
 protected:
  void SetUp() override {
    servePerTransport(server_, kPage);
    startHost("/blocked");
  }
};

TEST_P(HostChannelTextE2E, IsMeasuredInTheWebProcessBeforeItIsCopiedOut) {
  const TextSize& size = GetParam();
  const json out = E2EHost::eval(std::string(R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const text = )JS") + size.text + R"JS(;
    const sent = await I.invoke('plugin:test|where', text).then(() => 'answered', (e) => String(e));
    const after = await I.invoke('plugin:test|echo', { after: 1 });
    return { sent, after };
  )JS",
                                 60s);
  EXPECT_EQ(out["sent"], size.refused ? "the message is larger than 67108864 bytes" : "answered");
  EXPECT_EQ(out["after"], json({{"after", 1}}));
  if (size.refused) {
    ASSERT_EQ(waitForLines(*host_, kDroppedInWebProcess, 1), 1u) << host_->stderrText();
    EXPECT_NE(
        host_->stderrText().find(std::string(" ") + size.refused + " from " + server_.url("")),
        std::string::npos)
        << host_->stderrText();
  } else {
    // A barrier: the call after it is answered, and nothing was said about it.
    EXPECT_EQ(linesWith(host_->stderrText(), kDroppedInWebProcess), 0u) << host_->stderrText();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HostChannelTextE2E,
    ::testing::Values(TextSize{"OverInUnits", "'x'.repeat((64 << 20) + 1)", "UTF-16 units"},
                      // 33 Mi units of two bytes each: within the limit until converted.
                      TextSize{"OverOnlyInBytes", "'\\u00e9'.repeat(33 << 20)", "bytes"},
                      TextSize{"WithinInBoth", "'\\u00e9'.repeat(30 << 20)", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A page that posts texts over the limit in a loop does not flood standard error: five lines at
// once, then one a second, which counts the ones left unsaid.
class RefusalLinesE2E : public E2ETest<> {
 protected:
  void SetUp() override {
    server_.page("/", kPage);
    startHost();
  }
};

TEST_F(RefusalLinesE2E, AreAFewAtOnceThenOneASecond) {
  const json thrown = eval(R"JS(
    const text = 'x'.repeat((64 << 20) + 1);
    const post = () => { try { window.ipc.postMessage(text); return 'taken'; } catch (e) { return e.message; } };
    const thrown = new Set();
    for (let i = 0; i < 20; i++) thrown.add(post());
    // The rate itself is what is tried: a second later, one more line may be said.
    await new Promise((resolve) => setTimeout(resolve, 1100));
    thrown.add(post());
    return [...thrown];
  )JS");
  EXPECT_EQ(thrown, json({"the message is larger than 67108864 bytes"}));
  // The last post's line comes after the burst's and counts the fifteen unsaid between.
  ASSERT_TRUE(waitUntil([&] { return linesWith(host_->stderrText(), "(15 more not said)") == 1; }))
      << host_->stderrText();
  EXPECT_EQ(linesWith(host_->stderrText(), kDroppedInWebProcess), 6u) << host_->stderrText();
}

// What is posted is judged as the engine holds it: a value that only poses as text (a String
// object, an object with a `length` that lies and a `toString` that would build a huge text, a
// Proxy) is refused without any of the page's own code being asked, and the page goes on.
TEST_F(RefusalLinesE2E, AValueThatPosesAsTextIsRefusedWithoutAskingIt) {
  const json out = eval(R"JS(
    let asked = 0;
    const liar = { get length() { asked++; return 1; },
                   toString() { asked++; return 'x'.repeat((64 << 20) + 1); } };
    const values = [new String('{}'), liar, new Proxy({}, { get() { asked++; return 1; } })];
    const thrown = values.map((v) => {
      try { window.ipc.postMessage(v); return 'taken'; } catch (e) { return e.message; }
    });
    const after = await window.__BRIDGE_INTERNALS__.invoke('plugin:test|echo', { after: 1 });
    return { thrown, asked, after };
  )JS");
  EXPECT_EQ(out["thrown"],
            json::array({"the host channel carries text only", "the host channel carries text only",
                         "the host channel carries text only"}))
      << out.dump();
  EXPECT_EQ(out["asked"], 0) << out.dump();
  EXPECT_EQ(out["after"], json({{"after", 1}}));
}

// A frame of another origin, with no key and no rights, posts a text of a gigabyte three times
// to every host channel it can reach. The program's process must not hold them (the web process
// holds the page's own strings), and the application's page, which shares the web process with
// the frame, is answered at once after the posts.
constexpr const char* kAppPage = R"(<!doctype html><title>app</title><body><script>
  addEventListener('message', async (e) => {
    if (!e.data || e.data.ask === undefined) return;
    const start = performance.now();
    await window.__BRIDGE_INTERNALS__.invoke('plugin:test|echo', { ask: e.data.ask });
    e.source.postMessage({ answered: e.data.ask, ms: performance.now() - start }, '*');
  });
</script></body>)";

constexpr const char* kPosterPage = R"(<!doctype html><title>poster</title><script>
  const answered = (ask) => new Promise((resolve) => addEventListener('message', (e) => {
    if (e.data && e.data.answered === ask) resolve(e.data.ms);
  }));
  addEventListener('message', async (e) => {
    if (e.data !== 'go') return;
    const text = 'x'.repeat(2 ** 30);
    const channels = [['window.ipc', window.ipc]];
    const handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.ipc) channels.push(['page-world handler', handlers.ipc]);
    const refusals = [];
    for (let i = 0; i < 3; i++) {
      for (const [name, channel] of channels) {
        try {
          channel.postMessage(text);
          refusals.push(name + ': taken');
        } catch (err) {
          refusals.push(name + ': ' + err.message);
        }
      }
    }
    // The application's next call, made while the program would still be taking the texts in.
    const wait = answered('after the posts');
    parent.postMessage({ ask: 'after the posts' }, '*');
    parent.postMessage({ report: { refusals, ms: await wait } }, '*');
  });
  parent.postMessage({ ready: true }, '*');
</script>)";

struct Memory {
  std::uint64_t peak = 0;      // VmHWM, bytes
  std::uint64_t resident = 0;  // VmRSS, bytes
};

Memory memoryOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  Memory memory;
  std::string name;
  std::uint64_t kib = 0;
  while (status >> name) {
    if (name == "VmHWM:" && status >> kib) memory.peak = kib << 10;
    if (name == "VmRSS:" && status >> kib) memory.resident = kib << 10;
  }
  return memory;
}

class HugeTextsFromAFrameE2E : public E2ETest<> {
 protected:
  void SetUp() override {
    server_.page("/", kAppPage);
    foreign_.page("/poster", kPosterPage);
    startHost();
  }

  HttpServer foreign_;
};

TEST_F(HugeTextsFromAFrameE2E, NeverReachTheProgramNorHoldUpTheApplication) {
  // Warm the application's path up, then start the peak over from here where the kernel lets
  // the test (the host is its child); else the peak so far is the baseline.
  ASSERT_EQ(eval("return (await window.__BRIDGE_INTERNALS__.invoke('plugin:test|echo', 1));"), 1);
  std::ofstream(std::string("/proc/") + std::to_string(host_->pid()) + "/clear_refs") << "5";
  const Memory before = memoryOf(host_->pid());
  ASSERT_GT(before.resident, 0u);

  const json report = eval(R"JS(
    const frame = document.createElement('iframe');
    const heard = (what) => new Promise((resolve) => addEventListener('message', (e) => {
      if (e.data && e.data[what]) resolve(e.data[what]);
    }));
    const ready = heard('ready');
    frame.src = )JS" + json(foreign_.url("/poster")).dump() +
                               R"JS(;
    document.body.append(frame);
    await ready;
    const report = heard('report');
    frame.contentWindow.postMessage('go', '*');
    return await report;
  )JS",
                           120s);
  const Memory after = memoryOf(host_->pid());

  const std::string refused = "window.ipc: the message is larger than 67108864 bytes";
  EXPECT_EQ(report["refusals"], json({refused, refused, refused})) << report.dump();
  // Three lines, each naming the frame's origin.
  EXPECT_EQ(waitForLines(*host_, kDroppedInWebProcess, 3), 3u) << host_->stderrText();
  EXPECT_EQ(linesWith(host_->stderrText(), "UTF-16 units from " + foreign_.url("")), 3u)
      << host_->stderrText();
  // Taking a text in used to hold the program's main thread for seconds; now the answer comes
  // in milliseconds. Stated loosely: the bound is for a starved loop, not a slow machine.
  EXPECT_LT(report["ms"].get<double>(), 2000.0) << report.dump();
  const std::uint64_t baseline = std::max(before.peak, before.resident);
  EXPECT_LT(after.peak, baseline + (std::uint64_t{80} << 20))
      << "peak resident " << (baseline >> 20) << " MiB → " << (after.peak >> 20) << " MiB";
}

}  // namespace
}  // namespace selvaro::testing
