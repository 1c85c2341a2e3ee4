// Events between pages and the host: names, targets, who an emit reaches, and listeners that
// belong to one document.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "bridge/events.hpp"
#include "bridge/host_events.hpp"
#include "bridge/limits.hpp"
#include "modules/event.hpp"
#include "unit/bridge/bridge_fixture.hpp"

namespace selvaro::bridge::testing {
namespace {

// The opening of the script that delivers an event to a page. It stops right after the quote
// before the event name, so what follows it in a script begins with the name itself.
constexpr std::string_view kDelivery =
    "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && "
    "fn({event: '";

// The empty name is valid, and letters and digits of any script count, not just ASCII ones. A byte
// that is not UTF-8 makes the name invalid instead of being skipped.
TEST(EventNames, LettersDigitsAndFourMarksInTheUnicodeSense) {
  struct Case {
    std::string name;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"invoice-paid", true},
      {"bridge://close-requested", true},
      {"a_b:c/d-9", true},
      {"Facture_payée", true},
      {"請求書", true},
      {"٣", true},  // an Arabic-Indic digit
      {"has space", false},
      {"dot.ted", false},
      {"quote'", false},
      {"back\\slash", false},
      {"line\nbreak", false},
      {"\xff", false},  // not UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isValidEventName(c.name), c.valid);
  }
}

// A label on App is accepted and dropped, so it is gone when the target is printed again. The
// kinds that need a label refuse both a missing one and one that is not a string, and the spelling
// of a kind is case-sensitive.
TEST(EventTargets, ParseAndPrintTheSixKinds) {
  struct Case {
    std::string json;
    std::string parsedBack;  // empty when it must fail
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"kind":"Any"})", R"({"kind":"Any"})", ""},
      {R"({"kind":"App","label":"ignored"})", R"({"kind":"App"})", ""},
      {R"({"kind":"AnyLabel","label":"main"})", R"({"kind":"AnyLabel","label":"main"})", ""},
      {R"({"kind":"Window","label":"main"})", R"({"kind":"Window","label":"main"})", ""},
      {R"({"kind":"Webview","label":"main"})", R"({"kind":"Webview","label":"main"})", ""},
      {R"({"kind":"WebviewWindow","label":"x"})", R"({"kind":"WebviewWindow","label":"x"})", ""},
      {R"({"kind":"Window"})", "", "missing field `label`"},
      {R"({"kind":"window","label":"main"})", "",
       "unknown variant `window`, expected one of `Any`, `AnyLabel`, `App`, `Window`, "
       "`Webview`, `WebviewWindow`"},
      {R"({"label":"main"})", "", "missing field `kind`"},
      {R"("Any")", "", "invalid type: string, expected an object with a `kind`"},
      {R"({"kind":"Window","label":7})", "", "invalid type: number for `label`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto target = parseEventTarget(Json::parse(c.json));
    // An empty parsedBack marks the cases that must fail; only those compare the error text.
    if (c.parsedBack.empty()) {
      ASSERT_FALSE(target);
      EXPECT_EQ(target.error(), c.error);
    } else {
      ASSERT_TRUE(target) << target.error();
      EXPECT_EQ(toJson(*target).dump(), c.parsedBack);
    }
  }
}

// Sets up two web views with separate sessions inside the same window, "main" from the base
// fixture and "other" here. Tests send commands as a page would, through the protocol handler, and
// then look at the scripts each fake web view was given or at the session's listener table.
class EventsTest : public BridgeFixture {
 protected:
  EventsTest() {
    EXPECT_TRUE(bridge->registerModule(modules::eventModule()));
    otherView = std::make_shared<FakeWebView>("other", main, std::string(kLocalOrigin) + "/");
    // A second web view in the window `main`, so the access rules let its page through.
    other = bridge->openSession(SessionLabels{shell::Label{"main"}, shell::Label{"other"}}, {});
    other->attach(otherView);
    // The session has to know the page's document before a command names it, because a call from a
    // document it cannot answer in is refused with kUnknownDocument.
    other->documentCreated(otherView->document());
  }

  // Runs one event command from a web view's page to its answer (the commands are tasks).
  // `document` names the calling document; by default the page's main one.
  shell::ProtocolResponse command(std::string_view label, std::string_view name, const Json& args,
                                  std::optional<shell::DocumentId> document = std::nullopt) {
    // Sends the request, then runs both queues by hand, so the answer is there when the method
    // returns and no real thread is involved.
    auto responder = std::make_shared<RecordingResponder>();
    auto r = request("plugin:event|" + std::string(name), args.dump());
    r.headers.set("Bridge-Document",
                  document.value_or(selvaro::testing::documentOf(std::string(label))).token);
    bridge->handleProtocolRequest(shell::Label{std::string(label)}, std::move(r), responder);
    // The worker goes first: its task is what puts the script for the page on the main queue, so
    // draining main before it would find nothing to do.
    tasks.runOnWorker();
    main.drain();
    EXPECT_EQ(responder->count(), 1u);
    // The count was only an EXPECT, so the test goes on after a missing answer; the empty response
    // avoids reading past the end of the list.
    return responder->responses.empty() ? shell::ProtocolResponse{} : responder->responses[0];
  }
  std::uint32_t listen(std::string_view label, const std::string& event, const Json& target,
                       std::optional<shell::DocumentId> document = std::nullopt) {
    // The handler is always 5, which the script check in the first listen test relies on. The
    // answer must be a number, so tests that expect a refusal call command() directly.
    const auto answer =
        command(label, "listen", {{"event", event}, {"target", target}, {"handler", 5}}, document);
    return Json::parse(bodyText(answer)).get<std::uint32_t>();
  }
  // The delivery scripts a web view got, with everything but the event and ids cut away.
  static std::vector<std::string> deliveries(FakeWebView& view) {
    // Scripts that record a listener in the page do not begin with kDelivery and are left out.
    // Tests also call this just to throw away the scripts that their own listens caused.
    std::vector<std::string> out;
    for (const auto& script : view.scripts) {
      if (!script.starts_with(kDelivery)) continue;
      out.push_back(script.substr(kDelivery.size()));
    }
    // Emptied on each call, so the next one returns only what was delivered since.
    view.scripts.clear();
    return out;
  }
  static Json target(std::string_view kind, std::string_view label = "") {
    Json t{{"kind", kind}};
    // Without a label the field is left out altogether, which is how the test of bad targets gets
    // "missing field `label`" for a Window.
    if (!label.empty()) t["label"] = label;
    return t;
  }

  std::shared_ptr<FakeWebView> otherView;
  std::shared_ptr<Session> other;
};

TEST_F(EventsTest, ListenRecordsTheListenerInThePageThenAnswersItsId) {
  const auto id = listen("main", "invoice", target("Any"));
  // The first script is the one that records the listener, as nothing was emitted. It carries the
  // event name, the target, the handler's number and the id that the command answered.
  const std::string& script = webview->scripts.front();
  EXPECT_NE(script.find("registry['invoice']"), std::string::npos) << script;
  EXPECT_NE(script.find("{ target: {\"kind\":\"Any\"}, handlerId: 5 }"), std::string::npos);
  EXPECT_NE(script.find("\"" + std::to_string(id) + "\""), std::string::npos);
  EXPECT_EQ(
      session->listeners().listeners("invoice"),
      (std::vector<EventListener>{{id, EventTarget{}, selvaro::testing::documentOf("main")}}));
  // Ids are drawn across web views and not per session, so the next listen gets the next number
  // even though it comes from another page.
  EXPECT_EQ(listen("other", "invoice", target("Any")), id + 1) << "one counter for all";
}

TEST_F(EventsTest, BadNamesAndTargetsGetTheArgumentErrors) {
  EXPECT_EQ(errorOf(command("main", "listen",
                            {{"event", "a.b"}, {"target", target("Any")}, {"handler", 1}})),
            "invalid args `event` for command `listen`: Event name must include only "
            "alphanumeric characters, `-`, `/`, `:` and `_`.");
  EXPECT_EQ(errorOf(command("main", "emit", {{"event", "a b"}})),
            "invalid args `event` for command `emit`: Event name must include only "
            "alphanumeric characters, `-`, `/`, `:` and `_`.");
  EXPECT_EQ(errorOf(command("main", "emit_to", {{"event", "x"}, {"target", target("Window")}})),
            "invalid args `target` for command `emit_to`: missing field `label`");
  // A refused name leaves no entry behind in the host's table.
  EXPECT_TRUE(session->listeners().listeners("a.b").empty());
}

// An emit sends one script to each web view that has a matching listener, with all the matching
// ids in one list, and no script to a web view without any. A target of Window "main" selects the
// Any and Window "main" listeners but not the Webview "main" one, while AnyLabel "main" selects
// all three.
TEST_F(EventsTest, EmitAndEmitToReachTheListenersTheirRulesSelect) {
  const auto any = listen("main", "e", target("Any"));
  const auto windowMain = listen("main", "e", target("Window", "main"));
  const auto webviewMain = listen("main", "e", target("Webview", "main"));
  const auto elsewhere = listen("other", "e", target("Window", "other"));
  const auto otherName = listen("other", "f", target("Any"));
  // The listens above left their recording scripts in both views; they are cleared so that the
  // first case starts with empty lists.
  deliveries(*webview);
  deliveries(*otherView);
  // Builds the id list as the script writes it, with commas and no spaces, so ids 3 and 4 give
  // "[3,4]".
  auto ids = [](std::vector<std::uint32_t> list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + std::to_string(list[i]);
    return out + "]";
  };
  struct Case {
    std::string name;
    std::string command;
    Json args;
    std::vector<std::string> main;
    std::vector<std::string> other;
  };
  const std::vector<Case> cases = {
      {"emit reaches all",
       "emit",
       {{"event", "e"}, {"payload", {{"n", 1}}}},
       {"e', payload: {\"n\":1}}, " + ids({any, windowMain, webviewMain}) + ") })()"},
       {"e', payload: {\"n\":1}}, " + ids({elsewhere}) + ") })()"}},
      {"Window main: Any and Window main",
       "emit_to",
       {{"event", "e"}, {"target", target("Window", "main")}},
       {"e', payload: null}, " + ids({any, windowMain}) + ") })()"},
       {}},
      {"AnyLabel main: all three",
       "emit_to",
       {{"event", "e"}, {"target", target("AnyLabel", "main")}},
       {"e', payload: null}, " + ids({any, windowMain, webviewMain}) + ") })()"},
       {}},
      {"Any as emit",
       "emit_to",
       {{"event", "f"}, {"target", target("Any")}},
       {},
       {"f', payload: null}, " + ids({otherName}) + ") })()"}},
      {"nobody listens", "emit", {{"event", "g"}}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The command answers null whether or not somebody was listening, and a payload that is left
    // out reaches the listeners as null.
    EXPECT_EQ(bodyText(command("main", c.command, c.args)), "null");
    EXPECT_EQ(deliveries(*webview), c.main);
    EXPECT_EQ(deliveries(*otherView), c.other);
  }
}

// Only the first call matches an entry by both event and id. The third uses a real id under the
// wrong event name, so the second listener has to survive it. All three get the same answer, so a
// page cannot tell them apart.
TEST_F(EventsTest, UnlistenStopsDeliveriesAndAnUnknownIdChangesNothing) {
  const auto first = listen("main", "e", target("Any"));
  const auto second = listen("main", "e", target("Any"));
  EXPECT_EQ(bodyText(command("main", "unlisten", {{"event", "e"}, {"eventId", first}})), "null");
  EXPECT_EQ(bodyText(command("main", "unlisten", {{"event", "e"}, {"eventId", 999999}})), "null");
  EXPECT_EQ(bodyText(command("main", "unlisten", {{"event", "nope"}, {"eventId", second}})),
            "null");
  EXPECT_EQ(
      session->listeners().listeners("e"),
      (std::vector<EventListener>{{second, EventTarget{}, selvaro::testing::documentOf("main")}}));
  webview->scripts.clear();
  bridge->emit("e", nullptr, Recipients::all());
  // An emit from the host only queues its scripts for the main thread; they reach the view here.
  main.drain();
  EXPECT_EQ(deliveries(*webview),
            std::vector<std::string>{"e', payload: null}, [" + std::to_string(second) + "]) })()"});
}

TEST_F(EventsTest, ANewDocumentDropsItsListenersAndALateListenDoesNotLand) {
  listen("main", "e", target("Any"));
  // A listen that arrives from the old document, whose task runs after the new one committed.
  auto responder = std::make_shared<RecordingResponder>();
  // This only queues the task. The commit below comes before the worker runs, so the listen is
  // carried out for a document that is already gone.
  bridge->handleProtocolRequest(
      shell::Label{"main"},
      request("plugin:event|listen",
              Json({{"event", "e"}, {"target", target("Any")}, {"handler", 1}}).dump()),
      responder);
  // The commit drops the old page's listeners, and the new document is announced after it; the
  // other way round, the commit would come after the page it belongs to.
  session->mainDocumentCommitted();
  const shell::DocumentId next{"next-page"};
  session->documentCreated({next, std::string(kLocalOrigin), true});
  tasks.runOnWorker();
  main.drain();
  EXPECT_EQ(responder->count(), 1u) << "the old page still gets its answer";
  EXPECT_TRUE(session->listeners().listeners("e").empty());
  // The new document can listen at once, and its entry carries its own id, so the table holds
  // nothing of the old page.
  const auto fresh = listen("main", "e", target("Any"), next);
  EXPECT_EQ(session->listeners().listeners("e"),
            (std::vector<EventListener>{{fresh, EventTarget{}, next}}));
}

// Listeners belong to a document, not just to a web view. One emit therefore gives two scripts in
// the same view, one for the page and one for its same-origin frame, each with that document's ids
// only.
TEST_F(EventsTest, EachDocumentHearsOnlyItsOwnListenersAndAFrameTakesThemAlong) {
  // A frame of the page's own origin in `main`, and one of another origin.
  const shell::DocumentId frame{"same-origin-frame"};
  const shell::DocumentId foreign{"foreign-frame"};
  session->documentCreated({frame, std::string(kLocalOrigin), false});
  session->documentCreated({foreign, "https://widget.example.test", false});
  const auto top = listen("main", "e", target("Any"));
  const auto inFrame = listen("main", "e", target("Any"), frame);
  // A frame cannot have the host write into a document of another origin: a call naming one
  // has no document to be answered in.
  EXPECT_EQ(errorOf(command("main", "listen",
                            {{"event", "e"}, {"target", target("Any")}, {"handler", 5}}, foreign)),
            kUnknownDocument);
  // Both lists are emptied together because the checks below read them side by side: entry 0 of
  // one belongs to entry 0 of the other.
  webview->scripts.clear();
  webview->documents.clear();
  bridge->emit("e", 1, Recipients::all());
  main.drain();
  ASSERT_EQ(webview->documents,
            (std::vector<shell::DocumentId>{selvaro::testing::documentOf("main"), frame}));
  EXPECT_TRUE(webview->scripts[0].ends_with("[" + std::to_string(top) + "]) })()"));
  EXPECT_TRUE(webview->scripts[1].ends_with("[" + std::to_string(inFrame) + "]) })()"));

  // Only the frame's listener goes with it; the page around it keeps its own.
  session->documentGone(frame);
  EXPECT_EQ(
      session->listeners().listeners("e"),
      (std::vector<EventListener>{{top, EventTarget{}, selvaro::testing::documentOf("main")}}));
}

// The limit counts all events of a web view together, which is why listeners of another event can
// fill it. The loop adds kListeners - 1 of them, 9999 for the limit of 10000 in the message, so
// one real listen still fits and the next is refused.
TEST_F(EventsTest, AListenPastTheWebViewsLimitIsRefusedAndAnUnlistenMakesRoom) {
  const auto page = selvaro::testing::documentOf("main");
  // Fillers held directly: ten thousand listens through the bridge would only be slower.
  for (std::uint32_t i = 0; i + 1 < limits::kListeners; ++i) {
    ASSERT_EQ(session->listeners().add("filler", {i, EventTarget{}, page}), ListenOutcome::Added);
  }
  const auto last = listen("main", "e", target("Any"));
  const Json args{{"event", "e"}, {"target", target("Any")}, {"handler", 6}};
  EXPECT_EQ(errorOf(command("main", "listen", args)),
            "too many event listeners in this web view (limit 10000)");
  // The refused listen neither replaced an entry nor added one.
  EXPECT_EQ(session->listeners().listeners("e"),
            (std::vector<EventListener>{{last, EventTarget{}, page}}));
  // Another web view keeps a table of its own.
  listen("other", "e", target("Any"));
  EXPECT_EQ(other->listeners().listeners("e").size(), 1u);

  // Removing one entry frees exactly the place that the listen after it takes.
  EXPECT_EQ(bodyText(command("main", "unlisten", {{"event", "e"}, {"eventId", last}})), "null");
  const auto again = listen("main", "e", target("Any"));
  EXPECT_EQ(session->listeners().listeners("e"),
            (std::vector<EventListener>{{again, EventTarget{}, page}}));
}

// Turns each window happening into an event and tests its recipients against five targets.
// Listeners aimed at the window, as Window or WebviewWindow, hear all of them, as do Any
// listeners; those aimed at another window hear none.
TEST(HostEvents, EachHappeningHasItsNamePayloadAndRule) {
  namespace we = shell::window_event;
  const shell::Label main{"main"};
  const EventTarget any{};
  const EventTarget windowMain{EventTarget::Kind::Window, "main"};
  const EventTarget webviewMain{EventTarget::Kind::Webview, "main"};
  const EventTarget bothMain{EventTarget::Kind::WebviewWindow, "main"};
  const EventTarget windowOther{EventTarget::Kind::Window, "other"};
  struct Case {
    shell::WindowEvent happening;
    std::string name;
    std::string payload;
    bool labelRule;  // the drag events reach Webview "main" too
  };
  const std::vector<Case> cases = {
      {we::Resized{1400, 900}, "bridge://resize", R"({"width":1400,"height":900})", false},
      {we::Moved{-20, 35}, "bridge://move", R"({"x":-20,"y":35})", false},
      {we::Focused{}, "bridge://focus", "null", false},
      {we::Blurred{}, "bridge://blur", "null", false},
      {we::ScaleChanged{2, 2800, 1800}, "bridge://scale-change",
       R"({"scaleFactor":2.0,"size":{"width":2800,"height":1800}})", false},
      {we::CloseRequested{}, "bridge://close-requested", "null", false},
      {we::Destroyed{}, "bridge://destroyed", "null", false},
      {we::ThemeChanged{shell::ColorScheme::Dark}, "bridge://theme-changed", R"("dark")", false},
      {we::ThemeChanged{shell::ColorScheme::Light}, "bridge://theme-changed", R"("light")", false},
      {we::DragEntered{{"/tmp/a.pdf", "/tmp/b c.xml"}, 10.5, 20}, "bridge://drag-enter",
       R"({"paths":["/tmp/a.pdf","/tmp/b c.xml"],"position":{"x":10.5,"y":20.0}})", true},
      {we::DragMoved{11, 21}, "bridge://drag-over", R"({"position":{"x":11.0,"y":21.0}})", true},
      {we::Dropped{{"/tmp/a.pdf"}, 12, 22}, "bridge://drag-drop",
       R"({"paths":["/tmp/a.pdf"],"position":{"x":12.0,"y":22.0}})", true},
      {we::DragLeft{}, "bridge://drag-leave", "null", true},
  };
  for (const auto& c : cases) {
    const auto event = hostEvent(main, c.happening);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(event.name, c.name);
    // Compared as text, so the order of the keys and the form of the numbers count too: a size of
    // 1400 stays an integer, while a drag position of 11 is written as 11.0.
    EXPECT_EQ(event.payload.dump(), c.payload);
    EXPECT_TRUE(event.recipients.reaches(any));
    EXPECT_TRUE(event.recipients.reaches(windowMain));
    EXPECT_TRUE(event.recipients.reaches(bothMain));
    EXPECT_EQ(event.recipients.reaches(webviewMain), c.labelRule);
    EXPECT_FALSE(event.recipients.reaches(windowOther));
  }
  const auto created = webviewCreated(main);
  EXPECT_EQ(created.name, "bridge://webview-created");
  EXPECT_EQ(created.payload.dump(), R"({"label":"main"})");
  // Unlike the window's events, this one is for everybody, including listeners aimed at another
  // window.
  EXPECT_TRUE(created.recipients.reaches(windowOther));
}

// Hearing the close request is not enough to take it over. Any hears it but names no window,
// Webview "main" names a web view, and Window "other" names a different window, so the first three
// listeners change nothing.
TEST_F(EventsTest, OnlyAListenerAimedAtTheWindowTakesItsCloseOver) {
  const std::string name = "bridge://close-requested";
  const shell::Label main{"main"};
  listen("other", name, target("Any"));
  listen("other", name, target("Webview", "main"));
  listen("main", name, target("Window", "other"));
  EXPECT_FALSE(bridge->closeTakenOver(main));
  const auto windowListener = listen("other", name, target("WebviewWindow", "main"));
  EXPECT_TRUE(bridge->closeTakenOver(main)) << "from any web view";
  // The answer follows the listener table as it is now: once the only listener that counted is
  // removed, the window closes by itself again.
  command("other", "unlisten", {{"event", name}, {"eventId", windowListener}});
  EXPECT_FALSE(bridge->closeTakenOver(main));
  listen("main", name, target("Window", "main"));
  EXPECT_TRUE(bridge->closeTakenOver(main));
  // A new document in that web view gives the close back.
  session->mainDocumentCommitted();
  // The commit removed the Window "main" listener with its page. The listeners still held by the
  // other web view are the Any and Webview ones, which do not count.
  EXPECT_FALSE(bridge->closeTakenOver(main));
}

// Covers the gap in which the host already knows a listener but the page has not yet run the
// script that records it. A close emitted in that gap would be lost if its delivery reached the
// page before the record.
TEST_F(EventsTest, AListenerAddedWhileItsWindowIsClosingHearsTheClose) {
  const shell::Label window{"main"};
  auto responder = std::make_shared<RecordingResponder>();
  auto r = request("plugin:event|listen", Json{{"event", "bridge://close-requested"},
                                               {"target", target("Window", "main")},
                                               {"handler", 5}}
                                              .dump());
  r.headers.set("Bridge-Document", selvaro::testing::documentOf("main").token);
  bridge->handleProtocolRequest(window, std::move(r), responder);
  // The listen runs on a task: the page's record is on its way to the main thread, and the host
  // entry is there, when the close button is pressed.
  tasks.runOnWorker();
  // The main queue has deliberately not been drained yet, so the host's entry exists while the
  // page's record is still waiting.
  ASSERT_TRUE(bridge->closeTakenOver(window));
  webview->scripts.clear();
  // Queued behind the record on the main thread. Draining runs them in that order, which gives
  // exactly two scripts: the record, then the delivery.
  bridge->emit(hostEvent(window, shell::window_event::CloseRequested{}));
  main.drain();
  ASSERT_EQ(responder->count(), 1u);
  ASSERT_EQ(webview->scripts.size(), 2u);
  EXPECT_NE(webview->scripts[0].find("__internal_unstable_listeners_object_id__"),
            std::string::npos)
      << "the record first: " << webview->scripts[0];
  EXPECT_TRUE(webview->scripts[1].starts_with(kDelivery)) << webview->scripts[1];
}

TEST(ListenerIds, UniqueUnderConcurrentDraws) {
  // Sized before the threads start and not changed afterwards, so the reference each thread holds
  // to its own list stays valid. The lists are not shared, which leaves nextListenerId as the only
  // thing the threads compete for.
  std::vector<std::vector<std::uint32_t>> drawn(4);
  std::vector<std::thread> threads;
  for (auto& list : drawn) {
    threads.emplace_back([&list] {
      for (int i = 0; i < 1000; ++i) list.push_back(nextListenerId());
    });
  }
  // All threads must have finished before their lists are read.
  for (auto& thread : threads) thread.join();
  std::set<std::uint32_t> all;
  for (const auto& list : drawn) all.insert(list.begin(), list.end());
  // Four threads draw 1000 ids each; an id drawn twice would collapse in the set and make it
  // smaller than 4000.
  EXPECT_EQ(all.size(), 4000u);
}

}  // namespace
}  // namespace selvaro::bridge::testing
