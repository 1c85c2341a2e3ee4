// The host half of one bridge call, without a web view: parse, key check, access check,
// dispatch and answer, over the custom protocol and over the fallback message, for a small
// JSON call. Heap allocations per call are counted with a replaced global operator new.
// Ratios are printed against a raw baseline measured in the same run: parsing the same JSON
// body and writing the same answer with the JSON library alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "bridge/bridge.hpp"
#include "support/allocation_counter.hpp"
#include "support/ratio_reporter.hpp"
#include "unit/app/fake_platform.hpp"

namespace {

using namespace selvaro;
using bridge::Json;

// The three calls and the request copy all use this text. The notify command binds only title and
// body; count is an extra member it does not ask for.
const std::string kBody = R"({"title":"Invoice 2026-001","body":"Paid, thank you","count":3})";
constexpr std::string_view kKeyText = "HelloWorldHelloWorld";

// Runs posted work before post returns, so no event loop is needed. Since isCurrent is true
// whatever thread asks, everything must stay on the benchmark's own thread.
class InlineMainThread final : public shell::MainThread {
 public:
  void post(std::function<void()> work) override { work(); }
  bool isCurrent() const override { return true; }
};

// Runs spawned work on the caller's stack and reports it as accepted, so nothing is left running
// and stop has nothing to wait for.
class NoTasks final : public shell::TaskRunner {
 public:
  bool spawn(std::function<void()> work) override {
    work();
    return true;
  }
  bool stop(std::chrono::milliseconds) override { return true; }
};

class SinkWebView final : public shell::WebView {
 public:
  explicit SinkWebView(shell::MainThread& main) : shell::WebView(shell::Label{"main"}, main) {}
  ~SinkWebView() override { markDestroyed(); }
  std::size_t scripts = 0;

 protected:
  // The comparison adds 1 for a script with text and 0 for an empty one, so the total can be held
  // against the number of calls.
  void evalImpl(std::string script) override { scripts += !script.empty(); }
  void evalInImpl(const shell::DocumentId&, std::string script) override {
    scripts += !script.empty();
  }
};

class SinkResponder final : public shell::ProtocolResponder {
 public:
  void respond(shell::ProtocolResponse response) override {
    // Only a 200 with a body counts. A call answered with another status leaves the total short,
    // and BM_ProtocolCall then reports an error.
    answers += response.status == 200 && !response.body.empty();
  }
  std::size_t answers = 0;
};

class AllowLocal final : public bridge::AccessCheck {
 public:
  std::optional<bridge::Grants> resolve(const bridge::CallSite& site) override {
    // Both conditions must hold for a grant: a local origin and the window label main. The command
    // key plays no part.
    if (!site.origin.isLocal() || site.window.value != "main") return std::nullopt;
    return bridge::Grants{grant_};
  }

 private:
  bridge::CommandGrant grant_{
      .remoteUrlPattern = {}, .windowPatterns = {"main"}, .webviewPatterns = {}, .scope = {}};
};

// The page's document, as the web process announces it and stamps its texts.
const shell::PageDocument page{{"page"}, "https://app.selvaro.be", true};

struct Host {
  // The steps build on each other: the bridge opens a session for the label, the session gets its
  // web view, and then the page's document is announced. Calls must later name that document by
  // the same id.
  Host() {
    constexpr std::array<std::byte, 16> bytes{
        std::byte{0x86}, std::byte{0x4F}, std::byte{0xD2}, std::byte{0x6F},
        std::byte{0xB5}, std::byte{0x59}, std::byte{0xF7}, std::byte{0x5B},
        std::byte{0x86}, std::byte{0x4F}, std::byte{0xD2}, std::byte{0x6F},
        std::byte{0xB5}, std::byte{0x59}, std::byte{0xF7}, std::byte{0x5B}};
    bridge::BridgeConfig config;
    config.frontendUrl = *shell::parseAbsoluteUrl("https://app.selvaro.be/");
    webview = std::make_shared<SinkWebView>(main);
    host = bridge::Bridge::create(config, bridge::InvokeKey::fromBytes(bytes),
                                  std::make_shared<AllowLocal>(),
                                  bridge::BridgeRuntime{.mainThread = main, .tasks = tasks});
    const shell::Label label{"main"};
    auto session = host->openSession(bridge::SessionLabels{label, label}, {});
    session->attach(webview);
    session->documentCreated(page);
    bridge::Module notification("notification");
    notification.sync(
        "notify",
        [](bridge::CommandContext&, bridge::Invocation& call, std::string title,
           std::optional<std::string> body) {
          // shown tells whether the optional body argument arrived. For kBody the answer is
          // {"title":"Invoice 2026-001","shown":true}, the same as the raw baseline writes.
          call.resolve(Json{{"title", std::move(title)}, {"shown", body.has_value()}});
        },
        bridge::Required<std::string>{"title"}, bridge::Optional<std::string>{"body"});
    (void)host->registerModule(std::move(notification));
  }

  // main and tasks are handed to the objects below, so they are declared first: members are
  // destroyed in reverse order, and the bridge and web view go before them.
  InlineMainThread main;
  NoTasks tasks;
  testing::FakeWindows windows{main};
  testing::FakeTray tray;
  testing::FakeDesktop desktop;
  testing::FakeAppearance appearance;
  testing::FakeMenus menus;
  std::shared_ptr<SinkWebView> webview;
  std::shared_ptr<bridge::Bridge> host;
};

shell::ProtocolRequest protocolRequest() {
  shell::ProtocolRequest r;
  r.method = "POST";
  // %3A is a colon and %7C a vertical bar, so the path names plugin:notification|notify, the
  // command the fallback text carries in cmd.
  r.uri = "ipc://localhost/plugin%3Anotification%7Cnotify";
  // The callback number 3210987654 is above the signed 32-bit limit of 2147483647 but fits 32
  // unsigned bits. Bridge-Document and Origin repeat the id and origin of page; change them
  // together.
  r.headers = {{"Content-Type", "application/json"}, {"Bridge-Callback", "3210987654"},
               {"Bridge-Error", "123456789"},        {"Bridge-Invoke-Key", std::string(kKeyText)},
               {"Origin", "https://app.selvaro.be"}, {"Bridge-Document", "page"}};
  r.body.assign(kBody.begin(), kBody.end());
  return r;
}

std::string fallbackText() {
  return R"({"cmd":"plugin:notification|notify","callback":3210987654,"error":123456789,)"
         R"("payload":)" +
         kBody + R"(,"options":{"headers":{}},"__BRIDGE_INVOKE_KEY__":")" + std::string(kKeyText) +
         "\"}";
}

// The caller reads before after its set-up, so only the loop counts. 12000 allocations over 1000
// iterations give 12; dividing as doubles keeps fractions.
void reportAllocations(benchmark::State& state, std::uint64_t before) {
  state.counters["allocs/call"] =
      benchmark::Counter(static_cast<double>(selvaro::bench::allocationCount() - before) /
                         static_cast<double>(state.iterations()));
}

// Baseline: what any host must do for this call with the JSON library alone.
void BM_RawJsonBaseline(benchmark::State& state) {
  const auto before = selvaro::bench::allocationCount();
  for (auto _ : state) {
    Json args = Json::parse(kBody);
    Json answer{{"title", args["title"].get<std::string>()}, {"shown", args.contains("body")}};
    std::string out = answer.dump();
    benchmark::DoNotOptimize(out);
  }
  reportAllocations(state, before);
}

// The input the platform hands over, copied per call; measured to tell it apart.
void BM_RequestCopyOnly(benchmark::State& state) {
  const auto prototype = protocolRequest();
  const auto before = selvaro::bench::allocationCount();
  for (auto _ : state) {
    shell::ProtocolRequest r = prototype;
    benchmark::DoNotOptimize(r);
  }
  reportAllocations(state, before);
}

void BM_ProtocolCall(benchmark::State& state) {
  Host host;
  const auto prototype = protocolRequest();
  auto responder = std::make_shared<SinkResponder>();
  const shell::Label label{"main"};
  const auto before = selvaro::bench::allocationCount();
  for (auto _ : state) {
    host.host->handleProtocolRequest(label, prototype, responder);
  }
  reportAllocations(state, before);
  // No wait is needed, because the main thread and the task runner both work inline. The responder
  // is new in each run, so its total starts at zero.
  if (responder->answers != static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("a call went unanswered");
}

void BM_FallbackCall(benchmark::State& state) {
  Host host;
  const shell::HostMessage prototype{page.id, page.origin, fallbackText()};
  const shell::Label label{"main"};
  const auto before = selvaro::bench::allocationCount();
  for (auto _ : state) {
    host.host->handleFallbackMessage(label, prototype);
  }
  reportAllocations(state, before);
  // A fallback message has no responder. Its answer reaches the page as a script, so exactly one
  // non-empty script per call is expected.
  if (host.webview->scripts != static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("a call went unanswered");
}

BENCHMARK(BM_RawJsonBaseline);
BENCHMARK(BM_RequestCopyOnly);
BENCHMARK(BM_ProtocolCall);
BENCHMARK(BM_FallbackCall);

}  // namespace

int main(int argc, char** argv) {
  // The baseline is chosen by its registered name, so renaming the function means changing this
  // string too.
  return selvaro::bench::runWithRatios(argc, argv, "BM_RawJsonBaseline", "raw JSON baseline");
}
