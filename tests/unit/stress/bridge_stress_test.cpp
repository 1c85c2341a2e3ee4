// The real bridge under load from several threads at once: its sessions, channel store,
// listener tables, the compiled-in access rules (with one module of this test added to them),
// the call lanes and their reader thread, the real task pool, and a main thread of the test's
// own (a plain loop on a std::thread, no GLib), then the exit sequence while work is in flight.
// Every call is answered exactly once, or dropped only as the exit allows, and everything the
// calls held is let go.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/program_access.hpp"
#include "bridge/access_rules.hpp"
#include "bridge/bridge.hpp"
#include "bridge/names.hpp"
#include "modules/event.hpp"
#include "modules/image.hpp"
#include "modules/resources.hpp"
#include "shell/event_loop.hpp"
#include "shell/task_runner.hpp"
#include "shell/webview.hpp"
#include "unit/app/fake_platform.hpp"
#include "unit/bridge/requests.hpp"

namespace selvaro::stress {
namespace {

using bridge::Json;
using namespace std::chrono_literals;

// Only a guard against a hang: every wait below ends as soon as its effect is seen.
constexpr auto kPatience = 180s;

constexpr std::string_view kOrigin = "https://app.selvaro.be";
constexpr std::string_view kRunCallback = "window.__BRIDGE_INTERNALS__.runCallback(";
constexpr std::string_view kEventMark = "stress-payload";
constexpr std::string_view kEvent = "stress-tick";
// Input over this is read on the bridge's reader thread.
constexpr std::size_t kLargeInput = 70 * 1024;
// Channel messages of this size are stored for the page to fetch.
constexpr std::size_t kStoredMessage = 10 * 1024;

// The main thread: runs posted work in order until an exit is requested, then the exit handler.
// Work posted after the loop has left stays queued and is let go with the loop.
class LoopThread final : public shell::EventLoop {
 public:
  ~LoopThread() override {
    join();
    // What is let go may post again (a dropped answer); let that go too, outside the lock.
    while (true) {
      std::deque<std::function<void()>> left;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) break;
        left.swap(queue_);
      }
    }
  }

  void start(shell::LoopHandlers handlers) {
    thread_ = std::thread(
        [this, handlers = std::move(handlers)]() mutable { (void)run(std::move(handlers)); });
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

  void post(std::function<void()> work) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    wake_.notify_one();
  }
  bool isCurrent() const override { return owner_.load() == std::this_thread::get_id(); }

  int run(shell::LoopHandlers handlers) override {
    owner_.store(std::this_thread::get_id());
    if (handlers.onReady) handlers.onReady();
    while (true) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return exitRequested_ || !queue_.empty(); });
        if (exitRequested_) break;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
    if (handlers.onExit) handlers.onExit();
    return 0;
  }

  shell::Result<> requestExit(std::optional<int>) override {
    {
      std::lock_guard lock(mutex_);
      exitRequested_ = true;
    }
    wake_.notify_one();
    return {};
  }

 private:
  std::atomic<std::thread::id> owner_{};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool exitRequested_ = false;
  std::thread thread_;
};

// What the test expects and what arrived, from every thread.
class Ledger {
 public:
  // While strict, every failure of a call to the main web view is a fault.
  void setStrict(bool strict) { strict_.store(strict); }
  bool strict() const { return strict_.load(); }
  void exitBegun() { exiting_.store(true); }
  bool exiting() const { return exiting_.load(); }
  void exitDone() { exited_.store(true); }
  bool exited() const { return exited_.load(); }

  void problem(std::string text) {
    std::lock_guard lock(mutex_);
    if (problems_.size() < 20) problems_.push_back(std::move(text));
  }
  std::vector<std::string> problems() const {
    std::lock_guard lock(mutex_);
    return problems_;
  }

  // One required answer more to wait for; then its arrival.
  void awaits(std::size_t n = 1) {
    std::lock_guard lock(mutex_);
    awaited_ += n;
  }
  void arrived() {
    {
      std::lock_guard lock(mutex_);
      ++arrived_;
    }
    changed_.notify_all();
  }
  bool waitAllArrived() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [this] { return arrived_ >= awaited_; });
  }
  // Any answer at all, required or not.
  void answered() {
    {
      std::lock_guard lock(mutex_);
      ++answers_;
    }
    changed_.notify_all();
  }
  std::size_t answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  bool waitAnswers(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return answers_ >= n; });
  }
  std::string counts() const {
    std::lock_guard lock(mutex_);
    return std::to_string(arrived_) + " of " + std::to_string(awaited_) + " required answers";
  }

  // A page callback that must run `runs` times (once for a call's answer, n for n messages).
  void expectRuns(std::uint32_t id, int runs, bool required) {
    std::lock_guard lock(mutex_);
    callbacks_[id] = Expected{runs, 0, required};
    if (required) awaited_ += static_cast<std::size_t>(runs);
  }
  void ran(std::uint32_t id) {
    bool required = false;
    {
      std::lock_guard lock(mutex_);
      const auto found = callbacks_.find(id);
      if (found == callbacks_.end()) {
        problems_.push_back("callback " + std::to_string(id) + " ran, but nobody waits for it");
        return;
      }
      if (++found->second.seen > found->second.runs) {
        problems_.push_back("callback " + std::to_string(id) + " ran more often than sent");
        return;
      }
      required = found->second.required;
    }
    answered();
    if (required) arrived();
  }

  void eventDelivered() {
    {
      std::lock_guard lock(mutex_);
      ++events_;
    }
    changed_.notify_all();
  }
  bool waitEvent() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [this] { return events_ > 0; });
  }

  // Whatever the calls held must be let go by the end.
  void track(std::weak_ptr<const void> held) {
    std::lock_guard lock(mutex_);
    held_.push_back(std::move(held));
  }
  std::size_t stillHeld() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::ranges::count_if(held_, [](const auto& weak) { return !weak.expired(); }));
  }

 private:
  struct Expected {
    int runs = 0;
    int seen = 0;
    bool required = false;
  };
  std::atomic<bool> strict_{true};
  std::atomic<bool> exiting_{false};
  std::atomic<bool> exited_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> problems_;
  std::size_t awaited_ = 0;
  std::size_t arrived_ = 0;
  std::size_t answers_ = 0;
  std::size_t events_ = 0;
  std::map<std::uint32_t, Expected> callbacks_;
  std::vector<std::weak_ptr<const void>> held_;
};

std::string bodyText(const shell::ProtocolResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

bool endingAnswer(const shell::ProtocolResponse& response) {
  return bodyText(response) == bridge::dumpJson(Json(shell::kApplicationEnding));
}

// The page's side of one custom-protocol call.
class PageResponder final : public shell::ProtocolResponder {
 public:
  // A fault in the answer, or nullopt when it is the one expected.
  using Check = std::function<std::optional<std::string>(const shell::ProtocolResponse&)>;

  PageResponder(Ledger& ledger, bool required, Check check)
      : ledger_(ledger), required_(required), check_(std::move(check)) {}

  void respond(shell::ProtocolResponse response) override {
    if (answers_.fetch_add(1) != 0) return ledger_.problem("a call was answered twice");
    if (ledger_.exited()) ledger_.problem("an answer came after the exit clean-up");
    if (endingAnswer(response)) {
      if (!ledger_.exiting()) ledger_.problem("\"the application is ending\" before the exit");
    } else if (check_) {
      if (auto fault = check_(response)) ledger_.problem(*fault);
    }
    ledger_.answered();
    if (required_) ledger_.arrived();
  }

 private:
  Ledger& ledger_;
  const bool required_;
  const Check check_;
  std::atomic<int> answers_{0};
};

// The answer must be a success with this JSON value.
PageResponder::Check expectJson(Json expected) {
  return [expected = std::move(expected)](
             const shell::ProtocolResponse& response) -> std::optional<std::string> {
    const auto kind = response.headers.get("Bridge-Response");
    if (response.status != 200 || !kind || *kind != "ok") {
      return "expected a success, got " + std::to_string(response.status) + " " +
             bodyText(response).substr(0, 200);
    }
    if (Json::parse(bodyText(response)) != expected) return std::string("a wrong answer");
    return std::nullopt;
  };
}

PageResponder::Check expectError(std::string text) {
  return [text = std::move(text)](
             const shell::ProtocolResponse& response) -> std::optional<std::string> {
    if (bodyText(response) != bridge::dumpJson(Json(text))) {
      return "expected the refusal \"" + text + "\", got " + bodyText(response).substr(0, 200);
    }
    return std::nullopt;
  };
}

// One web view as the pages of the test reach it.
struct Target {
  shell::Label webview;
  shell::DocumentId document;
  bool required = false;  // the main web view: its calls must all be answered while running
};

// A channel payload the page was told to fetch.
struct FetchJob {
  shell::Label webview;
  shell::DocumentId document;
  std::string dataId;
  std::uint32_t callback = 0;
};

// What the pages were told to fetch, handed to the thread that fetches.
class FetchQueue {
 public:
  void push(FetchJob job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }
  // The next job, or nullopt once closed and empty.
  std::optional<FetchJob> next() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return closed_ || !jobs_.empty(); });
    if (jobs_.empty()) return std::nullopt;
    FetchJob job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<FetchJob> jobs_;
  bool closed_ = false;
};

// Images the pages made and have not closed yet, by the web view and document that hold them.
class HeldImages {
 public:
  struct Held {
    Target holder;
    std::uint32_t rid = 0;
  };
  void add(Held held) {
    std::lock_guard lock(mutex_);
    held_.push_back(std::move(held));
  }
  std::vector<Held> takeAll() {
    std::lock_guard lock(mutex_);
    return std::exchange(held_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Held> held_;
};

std::optional<std::uint32_t> numberAt(std::string_view text, std::size_t at) {
  std::uint64_t value = 0;
  std::size_t i = at;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - at < 10) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    ++i;
  }
  if (i == at || value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// A web view whose page reads the scripts it is handed as the bridge's page script would:
// callbacks run, payloads to fetch are fetched, event deliveries are seen.
class PageView final : public shell::WebView {
 public:
  PageView(std::string label, shell::MainThread& main, Ledger& ledger, FetchQueue& fetches)
      : shell::WebView(shell::Label{std::move(label)}, main), ledger_(ledger), fetches_(fetches) {}
  ~PageView() override { markDestroyed(); }

  shell::PageDocument document() const {
    return {{"document-of-" + label().value}, std::string(kOrigin), true};
  }

 protected:
  void evalImpl(std::string script) override { read({}, script); }
  void evalInImpl(const shell::DocumentId& document, std::string script) override {
    read(document, script);
  }

 private:
  void read(const shell::DocumentId& document, std::string_view script) {
    constexpr std::string_view kFetch = "invoke('plugin:__BRIDGE_CHANNEL__|fetch'";
    const std::string idHeader = "'" + std::string(bridge::kChannelIdHeader) + "': '";
    if (script.find(kFetch) != std::string_view::npos) {
      const auto idAt = script.find(idHeader);
      const auto then = script.find(kRunCallback, script.find(".then("));
      const auto callback = then == std::string_view::npos
                                ? std::nullopt
                                : numberAt(script, then + kRunCallback.size());
      if (idAt == std::string_view::npos || !callback) {
        return ledger_.problem("an unreadable fetch script");
      }
      const auto begin = idAt + idHeader.size();
      fetches_.push({label(), document,
                     std::string(script.substr(begin, script.find('\'', begin) - begin)),
                     *callback});
    } else if (script.starts_with(kRunCallback)) {
      if (auto id = numberAt(script, kRunCallback.size())) ledger_.ran(*id);
    } else if (script.find(kEventMark) != std::string_view::npos) {
      ledger_.eventDelivered();
    } else if (script.starts_with("console.error(")) {
      ledger_.problem("a refusal on the console: " + std::string(script.substr(0, 200)));
    }
  }

  Ledger& ledger_;
  FetchQueue& fetches_;
};

// The commands of this test's own module, each allowed by the access rules.
bridge::Module stressModule(shell::MainThread& main, shell::Windows& windows,
                            shell::TaskRunner& tasks) {
  bridge::Module module("stress");
  module.sync("sync_echo", [](bridge::CommandContext&, bridge::Invocation& call) {
    call.resolve(*call.json());
  });
  module.async("async_echo", [](bridge::CommandContext&, bridge::Invocation& call) {
    call.resolve(*call.json());
  });
  // A task that reads something on the main thread before it answers.
  module.async("hop", [main = &main, windows = &windows](bridge::CommandContext& context,
                                                         bridge::Invocation& call) {
    auto label = main->call([session = context.sharedSession()]() -> shell::Result<std::string> {
      if (session->ended()) return shell::fail("the web view is gone");
      return session->webviewLabel().value;
    });
    if (!label) return call.rejectMessage(label.error().message);
    // A lookup by label hops too; this program's test has no window of that name.
    if (windows->find(shell::Label{"main"})) {
      return call.rejectMessage("a window nobody created was found");
    }
    call.resolve(*call.json());
  });
  // Answered by a second task, through a copy of the responder.
  module.async("late", [tasks = &tasks](bridge::CommandContext&, bridge::Invocation& call) {
    (void)tasks->spawn(
        [answer = call.responder(), value = *call.json()] { answer.resolve(value); });
  });
  module.async(
      "stream",
      [](bridge::CommandContext&, bridge::Invocation& call, bridge::Channel channel,
         std::uint32_t count, std::size_t size) {
        for (std::uint32_t i = 0; i < count; ++i) {
          (void)channel.send(bridge::ChannelPayload::jsonText(
              "[\"" + std::string(size, static_cast<char>('a' + i % 26)) + "\"]"));
        }
        call.resolve(count);
      },
      bridge::Required<bridge::Channel>{"onEvent"}, bridge::Required<std::uint32_t>{"count"},
      bridge::Required<std::size_t>{"size"});
  return module;
}

// The program's access rules, with this test's module in the catalogue and the capability.
std::shared_ptr<bridge::AccessRules> accessRules() {
  auto catalogue = app::programCatalogue();
  bridge::ModuleCatalogue stress;
  stress.defaultGroup.identifier = "default";
  for (std::string command : {"sync_echo", "async_echo", "hop", "late", "stream"}) {
    const std::string id = "allow-" + command;
    stress.entries.emplace(id, bridge::PermissionEntry{.identifier = id,
                                                       .allowedCommands = {command},
                                                       .deniedCommands = {},
                                                       .scope = {},
                                                       .platforms = {},
                                                       .description = {},
                                                       .version = {}});
    stress.defaultGroup.members.push_back(id);
  }
  catalogue.emplace("stress", std::move(stress));
  auto capability = app::programCapability();
  capability.permissions.push_back("stress:default");
  auto rules = bridge::resolveCapability(std::move(catalogue), capability);
  EXPECT_TRUE(rules) << (rules ? "" : rules.error().message);
  return std::make_shared<bridge::AccessRules>(rules ? std::move(*rules) : bridge::RuleSet{});
}

bridge::InvokeKey testKey() {
  std::array<std::byte, bridge::InvokeKey::kRandomBytes> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::byte(0x30 + i * 7);
  return bridge::InvokeKey::fromBytes(bytes);
}

// The whole host: main thread, task pool and bridge, and what the pages do. The ledger, the
// fetch queue and the held images belong to the test and outlive the host, so what is let go
// last still finds them.
class Host {
 public:
  Host(Ledger& ledger, FetchQueue& fetches, HeldImages& images)
      : ledger_(ledger), fetches_(fetches), images_(images) {
    bridge::BridgeConfig config;
    config.frontendUrl = *shell::parseAbsoluteUrl(std::string(kOrigin) + "/");
    bridge_ = bridge::Bridge::create(config, testKey(), accessRules(),
                                     bridge::BridgeRuntime{.mainThread = loop_, .tasks = pool_});
    EXPECT_TRUE(bridge_->registerModule(modules::eventModule()));
    EXPECT_TRUE(bridge_->registerModule(modules::resourcesModule()));
    EXPECT_TRUE(bridge_->registerModule(modules::imageModule()));
    EXPECT_TRUE(bridge_->registerModule(stressModule(loop_, windows_, pool_)));
    key_ = bridge_->invokeKey().text();
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  ~Host() {
    // Only on a failed run: the loop must leave before anything it may run goes.
    if (bridge_) {
      loop_.post([&loop = loop_] { (void)loop.requestExit(0); });
      release();
    }
  }

  LoopThread& loop() { return loop_; }
  bridge::Bridge& bridge() { return *bridge_; }
  // Work left for later holds the bridge weakly, as the program's does.
  std::weak_ptr<bridge::Bridge> weakBridge() const { return bridge_; }
  bool tasksFinished() const { return tasksFinished_; }

  // Starts the main thread; the main web view's session opens at its first ready event. The
  // exit handler is the application's exit sequence.
  void start() {
    mainView_ = std::make_shared<PageView>("main", loop_, ledger_, fetches_);
    shell::LoopHandlers handlers;
    handlers.onReady = [this] { openSession("main", "main", mainView_); };
    handlers.onExit = [this] {
      ledger_.exitBegun();
      bridge_->close();
      loop_.beginEnding();
      tasksFinished_ = pool_.stop(3s);
      bridge_->endSessions();
      ledger_.exitDone();
    };
    loop_.start(std::move(handlers));
  }

  // Lets go in the order the program does, once the loop has left: the bridge, then the pool,
  // then the loop with what is still queued on it.
  void release() {
    loop_.join();
    std::weak_ptr<bridge::Bridge> weak = bridge_;
    bridge_.reset();
    EXPECT_TRUE(weak.expired()) << "something still holds the bridge";
  }

  Target mainTarget() const { return {shell::Label{"main"}, mainView_->document().id, true}; }

  // Opens a web view's session on the main thread, as the platform does when it creates one.
  shell::Result<Target> openView(const std::string& window, const std::string& webview) {
    auto view = std::make_shared<PageView>(webview, loop_, ledger_, fetches_);
    {
      std::lock_guard lock(viewsMutex_);
      views_.push_back(view);
    }
    auto opened = loop_.call([this, window, webview, view]() -> shell::Result<> {
      openSession(window, webview, view);
      return {};
    });
    if (!opened) return std::unexpected(opened.error());
    return Target{shell::Label{webview}, view->document().id, false};
  }

  // How a side web view goes.
  enum class Ending { ByItsHook, DocumentThenBridge, NavigatedThenHook };

  // Ends a web view's session on the main thread: by the web view's own destruction hook, or
  // as the bridge ends one, its document going first, or after a navigation.
  shell::Result<> endView(const Target& target, Ending ending) {
    return loop_.call([weak = weakBridge(), target, ending]() -> shell::Result<> {
      auto bridge = weak.lock();
      if (!bridge) return shell::fail("the bridge is gone");
      auto session = bridge->session(target.webview);
      if (!session) return shell::fail("no session");
      switch (ending) {
        case Ending::ByItsHook:
          bridge->hooksFor(session).onDestroyed();
          break;
        case Ending::DocumentThenBridge:
          session->documentGone(target.document);
          bridge->endSession(target.webview);
          break;
        case Ending::NavigatedThenHook:
          bridge->hooksFor(session).onDocumentCommitted();
          bridge->hooksFor(session).onDestroyed();
          break;
      }
      return {};
    });
  }

  // A sub-frame document of the main web view appears or goes, as the web process says.
  shell::Result<> frame(const shell::DocumentId& document, bool appears) {
    return loop_.call([weak = weakBridge(), document, appears]() -> shell::Result<> {
      auto bridge = weak.lock();
      auto session = bridge ? bridge->session(shell::Label{"main"}) : nullptr;
      if (!session) return shell::fail("the main session is gone");
      auto hooks = bridge->hooksFor(session);
      if (appears) {
        hooks.onDocumentCreated({document, std::string(kOrigin), false});
      } else {
        hooks.onDocumentGone(document);
      }
      return {};
    });
  }

  shell::ProtocolRequest request(const Target& target, std::string_view command, std::string body,
                                 std::string_view key) const {
    return bridge::testing::protocolRequest(command, body, {key, kOrigin, target.document.token});
  }

  // A custom-protocol call from the target's page; `check` judges its answer.
  void protocolCall(const Target& target, std::string_view command, const Json& args,
                    PageResponder::Check check, bool required = true) {
    sendRequest(target, request(target, command, bridge::dumpJson(args), key_), std::move(check),
                required);
  }

  // A host-channel text from the target's page, answered on a callback of its own.
  void channelCall(const Target& target, std::string_view command, const Json& args) {
    const std::uint32_t callback = nextId_.fetch_add(1);
    const std::uint32_t error = nextId_.fetch_add(1);
    const bool counted = target.required && ledger_.strict();
    ledger_.expectRuns(callback, 1, counted);
    ledger_.expectRuns(error, 0, false);
    // The key first, as the send script writes it.
    std::string text = "{\"__BRIDGE_INVOKE_KEY__\":\"" + key_ + "\",\"cmd\":\"" +
                       std::string(command) + "\",\"callback\":" + std::to_string(callback) +
                       ",\"error\":" + std::to_string(error) +
                       ",\"payload\":" + bridge::dumpJson(args) + ",\"options\":{\"headers\":{}}}";
    bridge_->handleFallbackMessage(target.webview,
                                   {target.document, std::string(kOrigin), std::move(text)});
  }

  // `count` messages of `size` bytes into a channel the target's page made.
  void streamCall(const Target& target, std::uint32_t count, std::size_t size) {
    const std::uint32_t channel = nextId_.fetch_add(1);
    ledger_.expectRuns(channel, static_cast<int>(count), target.required && ledger_.strict());
    protocolCall(target, "plugin:stress|stream",
                 Json{{"onEvent", "__CHANNEL__:" + std::to_string(channel)},
                      {"count", count},
                      {"size", size}},
                 expectJson(count));
  }

  // One call of a mix of kinds, chosen by `i`: small and large input, on both transports,
  // answered on the main thread, from a task, after a hop, from a second task, by a stream.
  void mixedCall(const Target& target, std::size_t i) {
    const Json small{{"n", i}, {"text", "invoice " + std::to_string(i)}};
    const Json large{{"n", i}, {"blob", std::string(kLargeInput, 'x')}};
    switch (i % 11) {
      case 0:
        return protocolCall(target, "plugin:stress|sync_echo", small, expectJson(small));
      case 1:
        return protocolCall(target, "plugin:stress|async_echo", large, expectJson(large));
      case 2:
        return channelCall(target, "plugin:stress|async_echo", small);
      case 3:
        return channelCall(target, "plugin:stress|async_echo", large);
      case 4:
        return protocolCall(target, "plugin:stress|hop", small, expectJson(small));
      case 5:
        return streamCall(target, 3, i % 20 == 5 ? kStoredMessage : 16);
      case 6:
        return protocolCall(target, "plugin:stress|late", small, expectJson(small));
      case 7:
        return channelCall(target, "plugin:stress|hop", small);
      case 8:
        return protocolCall(
            target, "plugin:event|emit",
            Json{{"event", std::string(kEvent)}, {"payload", {{"mark", std::string(kEventMark)}}}},
            expectJson(nullptr));
      case 9:
        return channelCall(target, "plugin:stress|late", large);
      default:
        return imageCall(target);
    }
  }

  // An image made on a task and kept as a resource of the calling page, closed later.
  void imageCall(const Target& target) {
    auto check = [&images = images_,
                  target](const shell::ProtocolResponse& response) -> std::optional<std::string> {
      const auto rid = Json::parse(bodyText(response));
      if (rid.is_number_unsigned()) {
        images.add({target, rid.get<std::uint32_t>()});
      } else if (target.required) {
        return "image|new answered " + bodyText(response).substr(0, 200);
      }
      return std::nullopt;
    };
    protocolCall(target, "plugin:image|new",
                 Json{{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, 4}}}, std::move(check));
  }
  // Closes every image made so far; those of web views still open must be found. Returns how
  // many it closed.
  std::size_t closeImages() {
    auto all = images_.takeAll();
    for (auto& held : all) {
      protocolCall(held.holder, "plugin:resources|close", Json{{"rid", held.rid}},
                   held.holder.required ? expectJson(nullptr) : PageResponder::Check{});
    }
    return all.size();
  }

  // A call the rules refuse (from a window they do not name), and one with a wrong key, which
  // is dropped unanswered.
  void refusedCalls(const Target& other, std::size_t i) {
    protocolCall(other, "plugin:stress|async_echo", Json{{"n", i}},
                 expectError("Command plugin:stress|async_echo not allowed by ACL"));
    const Target main = mainTarget();
    sendRequest(
        main, request(main, "plugin:stress|sync_echo", "{}", "WrongWrongWrongWrong"),
        [](const shell::ProtocolResponse&) -> std::optional<std::string> {
          return "a call with a wrong key was answered";
        },
        false);
  }

  // Plays the page's fetch of one stored channel payload, as the page script does.
  void fetch(const FetchJob& job) {
    // Only the main document's fetches must succeed: frames and side web views come and go.
    const Target target{job.webview, job.document,
                        job.webview.value == "main" && job.document == mainView_->document().id};
    auto r = request(target, bridge::kChannelFetchCommand, "null", key_);
    r.headers.add(std::string(bridge::kChannelIdHeader), job.dataId);
    auto check = [&ledger = ledger_, callback = job.callback, required = target.required](
                     const shell::ProtocolResponse& response) -> std::optional<std::string> {
      const auto kind = response.headers.get("Bridge-Response");
      if (response.status == 200 && kind && *kind == "ok") {
        ledger.ran(callback);
      } else if (required && ledger.strict()) {
        return "a fetch failed: " + bodyText(response).substr(0, 200);
      }
      return std::nullopt;
    };
    // The callback it runs is what is counted; the fetch itself is not.
    sendRequest(target, std::move(r), std::move(check), false);
  }

 private:
  void openSession(const std::string& window, const std::string& webview,
                   const std::shared_ptr<PageView>& view) {
    auto session = bridge_->openSession({shell::Label{window}, shell::Label{webview}}, {});
    session->attach(view);
    session->documentCreated(view->document());
    ledger_.track(session);
  }

  void sendRequest(const Target& target, shell::ProtocolRequest r, PageResponder::Check check,
                   bool required) {
    // Every document of the main web view gets its protocol answers while it runs, frames too:
    // they do not depend on the document, only on the web view.
    const bool counted = required && target.webview.value == "main" && ledger_.strict();
    if (counted) ledger_.awaits();
    auto responder = std::make_shared<PageResponder>(ledger_, counted, std::move(check));
    ledger_.track(responder);
    bridge_->handleProtocolRequest(target.webview, std::move(r), std::move(responder));
  }

  Ledger& ledger_;
  FetchQueue& fetches_;
  HeldImages& images_;
  LoopThread loop_;
  shell::ThreadPool pool_{4};
  testing::FakeWindows windows_{loop_};
  testing::FakeTray tray_;
  testing::FakeDesktop desktop_;
  testing::FakeAppearance appearance_;
  testing::FakeMenus menus_;
  std::shared_ptr<bridge::Bridge> bridge_;
  std::string key_;
  std::shared_ptr<PageView> mainView_;
  std::mutex viewsMutex_;
  std::vector<std::shared_ptr<PageView>> views_;  // kept until the loop has gone
  std::atomic<std::uint32_t> nextId_{100};
  bool tasksFinished_ = false;  // written by the exit handler, read once the loop has joined
};

// Page threads, a thread that fetches stored payloads, and one that opens and ends side web
// views with calls in flight, emitting host events and asking about the close on the way.
class Traffic {
 public:
  Traffic(Host& host, FetchQueue& fetches, Target other)
      : host_(host), fetches_(fetches), other_(std::move(other)) {
    fetcher_ = std::thread([this, &fetches] {
      while (auto job = fetches.next()) host_.fetch(*job);
    });
  }
  ~Traffic() { stop(); }

  // Each page thread makes `calls` calls to the main web view; the churn opens `sides` views.
  void run(std::size_t pages, std::size_t calls, std::size_t sides, std::size_t round) {
    for (std::size_t p = 0; p < pages; ++p) {
      workers_.emplace_back([this, p, calls, round] {
        const Target main = host_.mainTarget();
        for (std::size_t i = 0; i < calls; ++i) {
          const std::size_t n = (round * 16 + p) * calls + i;
          host_.mixedCall(main, n);
          host_.closeImages();
          if (i % 25 == 0) host_.refusedCalls(other_, n);
        }
      });
    }
    workers_.emplace_back([this, sides, round] {
      for (std::size_t s = 0; s < sides; ++s) {
        const std::string name = std::to_string(round) + "-" + std::to_string(s);
        // A frame of the main page that subscribes and calls, then goes.
        const Target inFrame{shell::Label{"main"}, shell::DocumentId{"frame-" + name}, false};
        if (!host_.frame(inFrame.document, true)) return;  // the exit has begun
        host_.protocolCall(
            inFrame, "plugin:event|listen",
            Json{{"event", std::string(kEvent)}, {"target", {{"kind", "Any"}}}, {"handler", 9}},
            PageResponder::Check{});
        auto side = host_.openView("main", "side-" + name);
        if (!side) return;
        for (std::size_t i = 0; i < 11; ++i) host_.mixedCall(*side, s * 11 + i);
        // Only protocol calls from the frame: those are answered whatever became of it, so the
        // main web view's count of calls in flight is known again once they all are.
        for (std::size_t i : {0, 1, 4, 5, 6, 8, 10}) host_.mixedCall(inFrame, s * 11 + i);
        host_.bridge().emit(kEvent, Json{{"mark", std::string(kEventMark)}},
                            bridge::Recipients::all());
        (void)host_.bridge().closeTakenOver(shell::Label{"main"});
        if (!host_.frame(inFrame.document, false)) return;
        constexpr std::array kEndings{Host::Ending::ByItsHook, Host::Ending::DocumentThenBridge,
                                      Host::Ending::NavigatedThenHook};
        if (!host_.endView(*side, kEndings[s % kEndings.size()])) return;
      }
    });
  }
  void join() {
    for (auto& worker : workers_) worker.join();
    workers_.clear();
  }
  // Once nothing calls any more: the fetcher ends when the queue is closed and empty.
  void stop() {
    join();
    fetches_.close();
    if (fetcher_.joinable()) fetcher_.join();
  }

 private:
  Host& host_;
  FetchQueue& fetches_;
  Target other_;
  std::vector<std::thread> workers_;
  std::thread fetcher_;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += "\n  " + line;
  return out;
}

TEST(BridgeStress, EveryCallIsAnsweredOnceAndTheExitLetsGoOfAllItHeld) {
  Ledger ledger;
  FetchQueue fetches;
  HeldImages images;
  auto host = std::make_unique<Host>(ledger, fetches, images);
  host->start();
  auto other = host->openView("other", "other");
  ASSERT_TRUE(other);
  const Target main = host->mainTarget();
  {
    Traffic traffic(*host, fetches, *other);

    // Running: a listener first, so the emits have somebody to reach.
    auto listenerId = std::make_shared<std::atomic<std::int64_t>>(-1);
    host->protocolCall(
        main, "plugin:event|listen",
        Json{{"event", std::string(kEvent)}, {"target", {{"kind", "Any"}}}, {"handler", 7}},
        [listenerId](const shell::ProtocolResponse& response) -> std::optional<std::string> {
          const auto id = Json::parse(bodyText(response));
          if (!id.is_number_unsigned()) return "listen answered " + id.dump();
          listenerId->store(id.get<std::int64_t>());
          return std::nullopt;
        });
    ASSERT_TRUE(ledger.waitAllArrived()) << ledger.counts();

    traffic.run(3, 100, 12, 0);
    traffic.join();
    ASSERT_TRUE(ledger.waitAllArrived()) << ledger.counts() << joined(ledger.problems());
    // Images made after the page threads' last close are closed here.
    while (host->closeImages() > 0) {
      ASSERT_TRUE(ledger.waitAllArrived()) << ledger.counts() << joined(ledger.problems());
    }
    EXPECT_TRUE(ledger.waitEvent()) << "no emit reached the listener";
    host->protocolCall(main, "plugin:event|unlisten",
                       Json{{"event", std::string(kEvent)}, {"eventId", listenerId->load()}},
                       expectJson(nullptr));
    ASSERT_TRUE(ledger.waitAllArrived()) << ledger.counts();
    // A barrier: every answer that arrived has finished on the main thread.
    auto held = host->loop().call([weak = host->weakBridge()]() -> shell::Result<Json> {
      auto bridge = weak.lock();
      auto session = bridge ? bridge->session(shell::Label{"main"}) : nullptr;
      if (!session) return shell::fail("the main session is gone");
      return Json{{"calls", session->lane().callsInFlight()},
                  {"stored", session->channelData().size()},
                  {"resources", session->resources().size()},
                  {"listeners", session->listeners().listeners(kEvent).size()}};
    });
    ASSERT_TRUE(held);
    EXPECT_EQ(*held, (Json{{"calls", 0}, {"stored", 0}, {"resources", 0}, {"listeners", 0}}))
        << "answered calls, fetched payloads, closed images and removed listeners leave nothing";

    // The exit, while the pages keep calling and tasks are running and hopping.
    ledger.setStrict(false);
    const std::size_t before = ledger.answers();
    traffic.run(3, 100, 12, 1);
    // Calls are going on before the exit is asked for.
    ASSERT_TRUE(ledger.waitAnswers(before + 150));
    host->loop().post([&loop = host->loop()] { (void)loop.requestExit(0); });
    traffic.stop();
    host->loop().join();
    EXPECT_TRUE(host->tasksFinished()) << "a task outlived the exit's deadline";
  }
  host->release();
  host.reset();
  EXPECT_EQ(ledger.stillHeld(), 0u) << "a session or a page's responder outlived the host";
  EXPECT_TRUE(ledger.problems().empty()) << joined(ledger.problems());
}

}  // namespace
}  // namespace selvaro::stress
