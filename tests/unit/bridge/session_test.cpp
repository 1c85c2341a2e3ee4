// Sessions: what a web view's pages hold, and answers that arrive after their page or the
// application has gone.
#include "bridge/limits.hpp"
#include "bridge/protocol_calls.hpp"
#include "unit/bridge/bridge_fixture.hpp"

namespace selvaro::bridge::testing {
namespace {

using SessionTest = BridgeFixture;

// A call as it comes over the host channel. Its ids, 11 and 22, differ from the 1 and 2 that
// protocolRequest writes, so it is a call of its own beside a protocol request and not a copy of
// it.
Json fallbackCall(std::string_view command) {
  return {{"cmd", command},
          {"callback", 11},
          {"error", 22},
          {"payload", Json::object()},
          {"__BRIDGE_INVOKE_KEY__", kKey}};
}

// Both ways in are tried, the custom protocol and the host channel, since each has its own way
// back: a responder for one, a script evaluated in the web view for the other.
TEST_F(SessionTest, AnAnswerDeliveredAfterItsSessionEndedGoesNowhere) {
  auto responder = std::make_shared<RecordingResponder>();
  bridge->handleProtocolRequest(shell::Label{"main"}, request("plugin:test|async_echo"), responder);
  bridge->handleFallbackMessage(shell::Label{"main"},
                                webview->stamped(fallbackCall("plugin:test|async_echo").dump()));
  ASSERT_EQ(tasks.pending(), 2u);
  // The web view goes while both tasks are still to run.
  bridge->endSession(shell::Label{"main"});
  tasks.runOnWorker();
  // Runs whatever the worker posted to the main thread. Without this, the empty results below
  // could just mean that an answer was still queued.
  main.drain();
  EXPECT_EQ(responder->count(), 0u);
  EXPECT_TRUE(webview->scripts.empty());
  // The session a late task still holds is empty and refuses to evaluate.
  EXPECT_TRUE(session->ended());
  EXPECT_FALSE(session->evaluate(selvaro::testing::documentOf("main"), "1"));
  // The bridge has let go of the session, although the fixture's pointer still keeps the object
  // alive.
  EXPECT_EQ(bridge->session(shell::Label{"main"}), nullptr);
}

TEST_F(SessionTest, OnceTheExitHasBegunCallsAreRefusedAndLateAnswersDropped) {
  auto responder = std::make_shared<RecordingResponder>();
  bridge->handleProtocolRequest(shell::Label{"main"}, request("plugin:test|async_echo"), responder);
  // The call above is already queued when the bridge closes and the main thread begins to end, so
  // its task still runs and only its answer is dropped.
  bridge->close();
  main.beginEnding();
  tasks.runOnWorker();
  main.drain();
  EXPECT_EQ(responder->count(), 0u) << "nobody is left to read a late answer";

  // A call that arrives now runs nothing and is told why.
  const auto refused = call("plugin:test|echo");
  EXPECT_EQ(errorOf(refused), "the application is ending");
  // The earlier task has been run and the refused call queued none.
  EXPECT_EQ(tasks.pending(), 0u);
}

TEST_F(SessionTest, APageReachesAndClosesOnlyItsOwnResources) {
  struct Image final : PageResource {
    int width = 7;
  };
  auto otherView = std::make_shared<FakeWebView>("other", main, std::string(kLocalOrigin) + "/");
  auto other = openSession("other", otherView);
  const ResourceId mine = session->resources().add(std::make_shared<Image>()).value();
  const ResourceId theirs = other->resources().add(std::make_shared<Image>()).value();
  // Ids are distinct across sessions, so an id from another page cannot happen to match one of
  // this page's own.
  EXPECT_NE(mine, theirs) << "one id never names two resources";

  ASSERT_NE(session->resources().get<Image>(mine), nullptr);
  EXPECT_EQ(session->resources().get<Image>(mine)->width, 7);
  // An id of the other session looks up nothing here, and closing it fails without touching the
  // other table.
  EXPECT_EQ(session->resources().get<Image>(theirs), nullptr);
  EXPECT_FALSE(session->resources().close(theirs));
  EXPECT_EQ(other->resources().size(), 1u);
  EXPECT_TRUE(session->resources().close(mine));
  // Closing succeeds once; the second time the id is unknown.
  EXPECT_FALSE(session->resources().close(mine));

  // A resource a command still uses outlives its closing; the table just lets go of it.
  const ResourceId held = other->resources().add(std::make_shared<Image>()).value();
  auto inUse = other->resources().get<Image>(held);
  // Watches the object without owning it, so its end can be seen: the table drops its share when
  // the session ends, and `inUse` is then the last owner.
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
  // Id 3 subscribes before id 1, so a list sorted by id would come out the other way round.
  EXPECT_EQ(listeners.add("invoice:paid", {3, any, page}), ListenOutcome::Added);
  EXPECT_EQ(listeners.add("invoice:paid", {1, window, page}), ListenOutcome::Added);
  // The empty string is an event name like any other, with a list of its own.
  EXPECT_EQ(listeners.add("", {4, any, page}), ListenOutcome::Added);
  EXPECT_EQ(listeners.listeners("invoice:paid"),
            (std::vector<EventListener>{{3, any, page}, {1, window, page}}));
  // Id 4 listens, but to the event with the empty name; a removal must match event and id
  // together.
  EXPECT_FALSE(listeners.remove("invoice:paid", 4));
  EXPECT_TRUE(listeners.remove("invoice:paid", 3));
  EXPECT_EQ(listeners.listeners("invoice:paid"), (std::vector<EventListener>{{1, window, page}}));
  // A document that is not open subscribes nothing.
  EXPECT_EQ(listeners.add("invoice:paid", {5, any, shell::DocumentId{"gone"}}),
            ListenOutcome::DocumentGone);
  bridge->endSession(shell::Label{"main"});
  EXPECT_TRUE(listeners.listeners("invoice:paid").empty());
  EXPECT_TRUE(listeners.listeners("").empty());
}

TEST(ResourceTable, HoldsAtMostTheLimitAndKeepsNothingOfARefusedResource) {
  ResourceTable table;
  std::vector<ResourceId> ids;
  for (std::size_t i = 0; i < limits::kResources; ++i) {
    auto id = table.add(std::make_shared<PageResource>());
    ASSERT_TRUE(id) << i;
    ids.push_back(*id);
  }
  const std::string tooMany = "too many resources held by this web view (limit 10000)";
  auto refusedResource = std::make_shared<PageResource>();
  // The only share is moved into `add`, so if this has expired after the refusal, the table kept
  // nothing.
  const std::weak_ptr<PageResource> refusedHeld = refusedResource;
  const auto refused = table.add(std::move(refusedResource));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, tooMany);
  EXPECT_TRUE(refusedHeld.expired());
  EXPECT_EQ(table.size(), limits::kResources);

  // Closing one makes room for exactly one; clearing makes room for all.
  ASSERT_TRUE(table.close(ids[1234]));
  // Takes the one place just freed under a new id. The old id still finds nothing, and the next
  // `add` is refused again.
  const auto next = table.add(std::make_shared<PageResource>());
  ASSERT_TRUE(next);
  EXPECT_EQ(table.get<PageResource>(ids[1234]), nullptr) << "a closed id is never given again";
  EXPECT_FALSE(table.add(std::make_shared<PageResource>()));
  table.clear();
  for (std::size_t i = 0; i < limits::kResources; ++i) {
    ASSERT_TRUE(table.add(std::make_shared<PageResource>())) << i;
  }
  EXPECT_FALSE(table.add(std::make_shared<PageResource>()));
}

TEST(ListenerTable, HoldsAtMostTheLimitOverAllEventsAndDocumentsAndEveryWayOutMakesRoom) {
  ListenerTable table;
  const shell::DocumentId page{"page"};
  const shell::DocumentId frame{"frame"};
  // A document must be open before it can subscribe; otherwise `add` answers DocumentGone.
  table.openDocument(page);
  table.openDocument(frame);
  std::uint32_t nextId = 0;
  // Adds listeners of `document` until the table refuses one; how many it took.
  const auto roomFor = [&](const shell::DocumentId& document) {
    std::size_t added = 0;
    // Stops at one past the limit, so a table that refused nothing would fail the expectations
    // instead of looping forever. The listeners added stay, so each call to roomFor leaves the
    // table full.
    while (added <= limits::kListeners) {
      const auto outcome = table.add("more", {nextId++, {}, document});
      if (outcome != ListenOutcome::Added) {
        EXPECT_EQ(outcome, ListenOutcome::TooMany);
        break;
      }
      ++added;
    }
    return added;
  };

  const std::size_t half = limits::kListeners / 2;
  for (std::uint32_t i = 0; i < half; ++i) {
    ASSERT_EQ(table.add(i % 2 == 0 ? "even" : "odd", {nextId++, {}, page}), ListenOutcome::Added);
  }
  // Ids count up from 0 with the loop above, so its second pass, i = 1, gave id 1 to "odd".
  const std::uint32_t firstOdd = 1;
  EXPECT_EQ(roomFor(frame), half) << "one limit for every event and document together";
  EXPECT_EQ(table.add("odd", {nextId++, {}, shell::DocumentId{"gone"}}),
            ListenOutcome::DocumentGone)
      << "a gone document is told so, full table or not";
  EXPECT_EQ(table.listeners("more").size(), half) << "nothing of the refused one stayed";

  EXPECT_FALSE(table.remove("even", firstOdd)) << "an id not listening there frees nothing";
  // Still full: the failed removal made no room. Once id 1 is removed from its own event, exactly
  // one listener fits.
  EXPECT_EQ(roomFor(page), 0u);
  EXPECT_TRUE(table.remove("odd", firstOdd));
  EXPECT_EQ(roomFor(page), 1u);
  // Frees the half that the frame's listeners took, which the page then fills.
  table.closeDocument(frame);
  EXPECT_EQ(roomFor(page), half);
  table.closeAllDocuments();
  // Closing all documents closed the page too, so it has to be opened again before it can
  // subscribe.
  table.openDocument(page);
  EXPECT_EQ(roomFor(page), limits::kListeners);
  table.clear();
  table.openDocument(frame);
  EXPECT_EQ(roomFor(frame), limits::kListeners);
}

TEST_F(SessionTest, TheCommandContextNamesTheCallerAndCarriesItsGrants) {
  auto frameView = std::make_shared<FakeWebView>("main", main, std::string(kLocalOrigin) + "/");
  // Filled in by the command when its task runs and compared afterwards; it stays empty if the
  // command never ran.
  std::optional<Json> seen;
  Module probe("probe");
  probe.async("look", [&](CommandContext& context, Invocation& call) {
    seen = Json{{"window", call.windowLabel().value},
                {"webview", call.webviewLabel().value},
                {"local", context.origin().isLocal()},
                {"grants", context.grants().size()},
                {"running", context.running()}};
    // Every call needs its answer; this is the one the responder counts.
    call.resolve(nullptr);
  });
  ASSERT_TRUE(bridge->registerModule(std::move(probe)));
  // A web view labelled apart from its window: the two labels travel separately.
  auto split =
      bridge->openSession(SessionLabels{shell::Label{"main"}, shell::Label{"preview"}}, {});
  split->attach(frameView);
  auto responder = std::make_shared<RecordingResponder>();
  // The request is addressed by the web view's label, not by the window's.
  bridge->handleProtocolRequest(shell::Label{"preview"}, request("plugin:probe|look"), responder);
  tasks.runOnWorker();
  main.drain();
  EXPECT_EQ(responder->count(), 1u);
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, (Json{{"window", "main"},
                         {"webview", "preview"},
                         {"local", true},
                         {"grants", 1},
                         {"running", true}}));
  // The access check must have been asked with both labels too, not just the command's context.
  // The assertion guards `back()`, which is undefined on an empty list.
  ASSERT_FALSE(access->questions.empty());
  EXPECT_EQ(access->questions.back().window, "main");
  EXPECT_EQ(access->questions.back().webview, "preview");
}

// What the session remembers of its custom-protocol calls stays bounded: the running ones (as
// many as are in flight), the last ProtocolCalls::kAnsweredKept answered and copies run; a
// document's go with it.
TEST(ProtocolCallsTest, RemembersTheRunningAndTheLastAnsweredCalls) {
  ProtocolCalls calls;
  const shell::DocumentId page{"page"};
  const shell::DocumentId frame{"frame"};
  // The error id lies a million above the callback id, so each n gives its own pair: n = 1 becomes
  // 1 and 1000001.
  const auto key = [](const shell::DocumentId& document, std::uint32_t n) {
    return ProtocolCallKey{document, n, n + 1'000'000};
  };
  const auto none = [](BridgeAnswer) {};
  // Runs from 0 up to and including kAnsweredKept, one call more than is kept, so call 0 is pushed
  // out and call 1 is the oldest remembered.
  for (std::uint32_t n = 0; n <= ProtocolCalls::kAnsweredKept; ++n) {
    EXPECT_TRUE(calls.received(key(page, n)));
    // An empty result means that no copy is waiting for this answer.
    EXPECT_FALSE(calls.answering(key(page, n))) << "nobody sent it again";
  }
  // Received but not answered, so this one counts as running.
  calls.received(key(frame, 1));
  EXPECT_EQ(calls.resent(key(page, 0), none), ProtocolCalls::Resend::NotSeen) << "forgotten";
  EXPECT_EQ(calls.resent(key(page, 1), none), ProtocolCalls::Resend::Answered);
  EXPECT_EQ(calls.resent(key(page, ProtocolCalls::kAnsweredKept), none),
            ProtocolCalls::Resend::Answered);
  EXPECT_EQ(calls.resent(ProtocolCallKey{page, 1, 7}, none), ProtocolCalls::Resend::NotSeen)
      << "another error id is another call";

  int delivered = 0;
  // While the call runs, the first copy leaves its callback here, and `answering` hands that
  // callback out to receive the answer.
  EXPECT_EQ(calls.resent(key(frame, 1), [&](BridgeAnswer) { ++delivered; }),
            ProtocolCalls::Resend::Waiting);
  EXPECT_EQ(calls.resent(key(frame, 1), none), ProtocolCalls::Resend::Waiting)
      << "a second copy takes nothing over";
  auto resent = calls.answering(key(frame, 1));
  ASSERT_TRUE(resent.has_value());
  resent.value()(BridgeAnswer::json(nullptr));
  // Had the second copy replaced the first, its empty callback would have been called and this
  // would still be 0.
  EXPECT_EQ(delivered, 1);

  // A copy that ran before the custom protocol's request was read: that request runs nothing.
  EXPECT_EQ(calls.resent(key(frame, 3), none), ProtocolCalls::Resend::NotSeen);
  // Asking about an unseen call also records it as run by its copy, so the late original gets
  // false and must not run it again.
  EXPECT_FALSE(calls.received(key(frame, 3)));

  EXPECT_TRUE(calls.received(key(frame, 2)));
  calls.dropDocument(frame);
  calls.dropDocument(page);
  // The running call of one document and the answered ones of the other are forgotten alike.
  EXPECT_EQ(calls.resent(key(frame, 2), none), ProtocolCalls::Resend::NotSeen);
  EXPECT_EQ(calls.resent(key(page, 1), none), ProtocolCalls::Resend::NotSeen);
  // The same key was refused above because of its copy; with the document dropped, that record is
  // gone and the call counts as new.
  EXPECT_TRUE(calls.received(key(frame, 3))) << "gone with its document";
}

}  // namespace
}  // namespace selvaro::bridge::testing
