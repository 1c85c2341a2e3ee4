// Sessions: what a web view's pages hold, and answers that arrive after their page or the
// application has gone.
#include "unit/bridge/bridge_fixture.hpp"

namespace selvaro::bridge::testing {
namespace {

using SessionTest = BridgeFixture;

Json fallbackCall(std::string_view command) {
  return {{"cmd", command},
          {"callback", 11},
          {"error", 22},
          {"payload", Json::object()},
          {"__BRIDGE_INVOKE_KEY__", kKey}};
}

TEST_F(SessionTest, AnAnswerDeliveredAfterItsSessionEndedGoesNowhere) {
  auto responder = std::make_shared<RecordingResponder>();
  bridge->handleProtocolRequest(shell::Label{"main"}, request("plugin:test|async_echo"), responder);
  bridge->handleFallbackMessage(shell::Label{"main"},
                                webview->stamped(fallbackCall("plugin:test|async_echo").dump()));
  ASSERT_EQ(tasks.pending(), 2u);
  // The web view goes while both tasks are still to run.
  bridge->endSession(shell::Label{"main"});
  tasks.runOnWorker();
  main.drain();
  EXPECT_EQ(responder->count(), 0u);
  EXPECT_TRUE(webview->scripts.empty());
  // The session a late task still holds is empty and refuses to evaluate.
  EXPECT_TRUE(session->ended());
  EXPECT_FALSE(session->evaluate(selvaro::testing::documentOf("main"), "1"));
  EXPECT_EQ(bridge->session(shell::Label{"main"}), nullptr);
}

TEST_F(SessionTest, OnceTheExitHasBegunCallsAreRefusedAndLateAnswersDropped) {
  auto responder = std::make_shared<RecordingResponder>();
  bridge->handleProtocolRequest(shell::Label{"main"}, request("plugin:test|async_echo"), responder);
  bridge->close();
  main.beginEnding();
  tasks.runOnWorker();
  main.drain();
  EXPECT_EQ(responder->count(), 0u) << "nobody is left to read a late answer";

  // A call that arrives now runs nothing and is told why.
  const auto refused = call("plugin:test|echo");
  EXPECT_EQ(errorOf(refused), "the application is ending");
  EXPECT_EQ(tasks.pending(), 0u);
}

TEST_F(SessionTest, APageReachesAndClosesOnlyItsOwnResources) {
  struct Image final : PageResource {
    int width = 7;
  };
  auto otherView = std::make_shared<FakeWebView>("other", main, std::string(kLocalOrigin) + "/");
  auto other = openSession("other", otherView);
  const ResourceId mine = session->resources().add(std::make_shared<Image>());
  const ResourceId theirs = other->resources().add(std::make_shared<Image>());
  EXPECT_NE(mine, theirs) << "one id never names two resources";

  ASSERT_NE(session->resources().get<Image>(mine), nullptr);
  EXPECT_EQ(session->resources().get<Image>(mine)->width, 7);
  EXPECT_EQ(session->resources().get<Image>(theirs), nullptr);
  EXPECT_FALSE(session->resources().close(theirs));
  EXPECT_EQ(other->resources().size(), 1u);
  EXPECT_TRUE(session->resources().close(mine));
  EXPECT_FALSE(session->resources().close(mine));

  // A resource a command still uses outlives its closing; the table just lets go of it.
  const ResourceId held = other->resources().add(std::make_shared<Image>());
  auto inUse = other->resources().get<Image>(held);
  std::weak_ptr<Image> watch = inUse;
  bridge->endSession(shell::Label{"other"});
  EXPECT_EQ(other->resources().size(), 0u);
  EXPECT_FALSE(watch.expired());
  inUse.reset();
  EXPECT_TRUE(watch.expired());
}

TEST_F(SessionTest, ListenersKeepSubscriptionOrderAndGoWithTheSession) {
  auto& listeners = session->listeners();
  const EventTarget any{};
  const EventTarget window{EventTarget::Kind::Window, "main"};
  const auto page = selvaro::testing::documentOf("main");
  EXPECT_TRUE(listeners.add("invoice:paid", {3, any, page}));
  EXPECT_TRUE(listeners.add("invoice:paid", {1, window, page}));
  EXPECT_TRUE(listeners.add("", {4, any, page}));
  EXPECT_EQ(listeners.listeners("invoice:paid"),
            (std::vector<EventListener>{{3, any, page}, {1, window, page}}));
  EXPECT_FALSE(listeners.remove("invoice:paid", 4));
  EXPECT_TRUE(listeners.remove("invoice:paid", 3));
  EXPECT_EQ(listeners.listeners("invoice:paid"), (std::vector<EventListener>{{1, window, page}}));
  // A document that is not open subscribes nothing.
  EXPECT_FALSE(listeners.add("invoice:paid", {5, any, shell::DocumentId{"gone"}}));
  bridge->endSession(shell::Label{"main"});
  EXPECT_TRUE(listeners.listeners("invoice:paid").empty());
  EXPECT_TRUE(listeners.listeners("").empty());
}

TEST_F(SessionTest, TheCommandContextNamesTheCallerAndCarriesTheServicesAndGrants) {
  auto frameView = std::make_shared<FakeWebView>("main", main, std::string(kLocalOrigin) + "/");
  std::optional<Json> seen;
  Module probe("probe");
  probe.async("look", [&](CommandContext& context, Invocation& call) {
    seen = Json{
        {"window", call.windowLabel().value},  {"webview", call.webviewLabel().value},
        {"local", context.origin().isLocal()}, {"grants", context.grants().size()},
        {"running", context.running()},        {"services", &context.services() == services.get()}};
    call.resolve(nullptr);
  });
  ASSERT_TRUE(bridge->registerModule(std::move(probe)));
  // A web view labelled apart from its window: the two labels travel separately.
  auto split =
      bridge->openSession(SessionLabels{shell::Label{"main"}, shell::Label{"preview"}}, {});
  split->attach(frameView);
  auto responder = std::make_shared<RecordingResponder>();
  bridge->handleProtocolRequest(shell::Label{"preview"}, request("plugin:probe|look"), responder);
  tasks.runOnWorker();
  main.drain();
  EXPECT_EQ(responder->count(), 1u);
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, (Json{{"window", "main"},
                         {"webview", "preview"},
                         {"local", true},
                         {"grants", 1},
                         {"running", true},
                         {"services", true}}));
  ASSERT_FALSE(access->questions.empty());
  EXPECT_EQ(access->questions.back().window, "main");
  EXPECT_EQ(access->questions.back().webview, "preview");
}

}  // namespace
}  // namespace selvaro::bridge::testing
