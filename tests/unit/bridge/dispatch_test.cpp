/*
 * Checks how the bridge turns an incoming call into one answer: reading arguments, asking the
 * access check, finding the command, choosing the thread it runs on and wording the refusals.
 * Calls enter as custom-protocol requests or as fallback messages; answers come back through a
 * RecordingResponder or as scripts on the fake web view. Nothing posted to the fake main thread
 * runs until a test drains it, and asynchronous commands wait in the fake task runner until
 * runOnWorker(). Tests therefore assert between those steps to show where work stops and on which
 * thread it resumes.
 */
#include <chrono>
#include <iostream>
#include <sstream>

#include "unit/bridge/bridge_fixture.hpp"

namespace selvaro::bridge::testing {
namespace {

using DispatchTest = BridgeFixture;

// Captures what is written to std::cerr while it lives.
class CerrCapture {
 public:
  // buffer_ is declared before old_, so it already exists when this initializer hands its stream
  // buffer to std::cerr. Swapping the two members would use buffer_ before its construction.
  CerrCapture() : old_(std::cerr.rdbuf(buffer_.rdbuf())) {}
  // Runs before buffer_ is destroyed, so std::cerr never points at a dead buffer. Captures that
  // overlap must end in reverse order, since each one puts back what it found.
  ~CerrCapture() { std::cerr.rdbuf(old_); }
  std::string text() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* old_;
};

// A page sending wrong keys in a loop gets a few lines, then one a second, each saying how many
// went unsaid.
TEST(KeyMismatchLogTest, ABurstThenOneLineASecondCountingTheRest) {
  // report() takes the time as an argument, so the test moves the clock by hand and needs no
  // sleeping.
  KeyMismatchLog log;
  const auto start = KeyMismatchLog::Clock::now();
  CerrCapture cerr;
  for (int i = 0; i < 20; ++i) log.report("wrong-key-number-" + std::to_string(i), start);
  std::string text = cerr.text();
  // All 20 reports carry the same instant: five are written and 15 are only counted.
  EXPECT_EQ(std::ranges::count(text, '\n'), 5) << text;
  // "number" starts at the eleventh byte of each key, well past the short beginning that a line
  // quotes.
  EXPECT_EQ(text.find("number"), std::string::npos) << "never the whole key: " << text;

  log.report("later", start + std::chrono::milliseconds(500));  // half a line's worth: unsaid
  // A full second after the burst one more line is due. It reports the 15 left over from the burst
  // plus the one at 500 ms, which gives 16. The capture is cumulative, so the line count goes from
  // 5 to 6.
  log.report("later", start + std::chrono::milliseconds(1000));
  text = cerr.text();
  EXPECT_EQ(std::ranges::count(text, '\n'), 6) << text;
  EXPECT_TRUE(
      text.ends_with("received a key of 5 bytes beginning \"later\" (and 16 more since, unsaid)\n"))
      << text;
}

// Each case pairs a command and body with the exact error text, including the JSON library's own
// wording for type errors. An array body has no named keys, so it fails like an empty object. For
// "plugin:test|count|extra" the text names only "count", the part between the bars. Channel ID
// 4294967296 is refused because it is one more than 32 bits can hold.
TEST_F(DispatchTest, ArgumentErrors) {
  struct Case {
    std::string command;
    std::string body;
    std::string text;
  };
  // The texts name the command, not the whole key.
  const std::vector<Case> cases = {
      {"plugin:test|needs_value", "{}", "command needs_value missing required key value"},
      {"plugin:test|needs_value", "[\"value\"]", "command needs_value missing required key value"},
      {"plugin:test|needs_value", R"({"value":5})",
       "invalid args `value` for command `needs_value`: "
       "[json.exception.type_error.302] type must be string, but is number"},
      {"plugin:test|needs_value", R"({"value":null})",
       "invalid args `value` for command `needs_value`: "
       "[json.exception.type_error.302] type must be string, but is null"},
      {"plugin:test|count", R"({"n":-1})",
       "invalid args `n` for command `count`: invalid value: -1, expected an integer from 0 to "
       "4294967295"},
      {"plugin:test|count", R"({"n":1.5})",
       "invalid args `n` for command `count`: invalid value: 1.5, expected an integer from 0 to "
       "4294967295"},
      {"plugin:test|count", R"({"n":"3"})",
       "invalid args `n` for command `count`: "
       "[json.exception.type_error.302] type must be number, but is string"},
      {"plugin:test|count|extra", R"({})", "command count missing required key n"},
      {"plugin:test|no_name", "{}",
       "command no_name has an argument with no name with a non-optional value"},
      {"plugin:test|optional_only", R"({"name":1})",
       "invalid args `name` for command `optional_only`: "
       "[json.exception.type_error.302] type must be string, but is number"},
      {"plugin:test|stream", R"({"onEvent":"__CHANNEL__:x","sizes":[]})",
       "invalid args `onEvent` for command `stream`: invalid channel ID"},
      {"plugin:test|stream", R"({"onEvent":"__CHANNEL__:4294967296","sizes":[]})",
       "invalid args `onEvent` for command `stream`: invalid channel ID"},
      {"plugin:test|stream", R"({"onEvent":"__CALLBACK__:5","sizes":[]})",
       "invalid args `onEvent` for command `stream`: invalid channel string"},
      {"plugin:test|stream", R"({"onEvent":5,"sizes":[]})",
       "invalid args `onEvent` for command `stream`: invalid channel string"},
      {"plugin:test|stream", R"({"onEvent":"__CHANNEL__:5"})",
       "command stream missing required key sizes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.body);
    EXPECT_EQ(errorOf(call(c.command, c.body)), c.text);
  }
  // The accepted side of the limits: 4294967295 is the largest unsigned 32-bit value and must
  // survive unchanged. A null for an optional argument reads as no value, while the same null for
  // needs_value above is a type error.
  EXPECT_EQ(bodyText(call("plugin:test|count", R"({"n":4294967295})")), "4294967295");
  EXPECT_EQ(bodyText(call("plugin:test|optional_only", R"({"name":null})")), "null");
  EXPECT_EQ(bodyText(call("plugin:test|optional_only", R"({"name":"Ann"})")), "\"Ann\"");
}

TEST_F(DispatchTest, ByteBodyGivesNoValueForAKey) {
  // A byte body has no keys to look up, so a required argument fails with a text of its own, while
  // an optional one below is simply empty. The request is built afresh for the second call because
  // send() was given the first by move.
  auto r = request("plugin:test|needs_value", "raw");
  r.headers.set("Content-Type", "application/octet-stream");
  EXPECT_EQ(errorOf(send(std::move(r))), "command needs_value expected a value for key value");
  r = request("plugin:test|optional_only", "raw");
  r.headers.set("Content-Type", "application/octet-stream");
  EXPECT_EQ(bodyText(send(std::move(r))), "null");
}

TEST_F(DispatchTest, RefusalTexts) {
  // The handler's return value says whether it took the command. Returning false lets the bridge
  // answer "not found", so the handler must not claim names it doesn't know.
  bridge->setProgramCommandHandler([](CommandContext&, Invocation& call) {
    if (call.command() != "open_downloads_folder") return false;
    call.resolve(nullptr);
    return true;
  });
  struct Case {
    std::string command;
    std::string text;
  };
  // Matching is exact and case-sensitive. "plugin:test" has no bar and so an empty command name,
  // which leaves two spaces in its text. "Plugin:test|echo" lacks the lower-case prefix, so the
  // whole string is treated as a bare name.
  const std::vector<Case> cases = {
      {"plugin:nope|x", "plugin nope not found"},
      {"plugin:test|zzz", "Command zzz not found"},
      {"plugin:test|zzz|extra", "Command zzz not found"},
      {"plugin:test", "Command  not found"},
      {"open_downloads_folde", "Command open_downloads_folde not found"},
      {"Open_downloads_folder", "Command Open_downloads_folder not found"},
      {"Plugin:test|echo", "Command Plugin:test|echo not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(errorOf(call(c.command)), c.text);
  }
  EXPECT_EQ(bodyText(call("open_downloads_folder")), "null");
}

TEST_F(DispatchTest, WithoutAnAppHandlerBareNamesAreNotFound) {
  // The text is the same as when a handler is set but declines.
  EXPECT_EQ(errorOf(call("open_downloads_folder")), "Command open_downloads_folder not found");
}

TEST_F(DispatchTest, AccessCheckGatesModuleCommandsOnly) {
  // Answers with what the handler sees as the origin, so the "false" below proves both that the
  // command ran and that it was told the page is remote.
  bridge->setProgramCommandHandler([](CommandContext&, Invocation& call) {
    call.resolve(call.origin().isLocal());
    return true;
  });
  // A remote page: module commands are refused with the full key, the program's own run.
  auto r = request("plugin:test|echo|more");
  r.headers.set("Origin", "http://app.example.test");
  EXPECT_EQ(errorOf(send(std::move(r))), "Command plugin:test|echo|more not allowed by ACL");
  // No such module exists, yet the refusal is the access one: the check comes before the module
  // lookup, so a refused page can't learn which modules are registered.
  r = request("plugin:nope|x");
  r.headers.set("Origin", "https://evil.test");
  EXPECT_EQ(errorOf(send(std::move(r))), "Command plugin:nope|x not allowed by ACL");
  r = request("open_downloads_folder");
  r.headers.set("Origin", "https://evil.test");
  EXPECT_EQ(bodyText(send(std::move(r))), "false");

  // Three requests but two questions: the program's own command never reached the access check.
  ASSERT_EQ(access->questions.size(), 2u);
  EXPECT_EQ(access->questions[0].command, "plugin:test|echo|more");
  EXPECT_EQ(access->questions[0].window, "main");
  EXPECT_EQ(access->questions[0].webview, "main");
  EXPECT_FALSE(access->questions[0].local);

  access->denyAll = true;
  EXPECT_EQ(errorOf(call("plugin:test|echo")), "Command plugin:test|echo not allowed by ACL");
  // The channel fetch command is answered whatever the rules say, and never asked about.
  const auto asked = access->questions.size();
  // The error about the missing header comes from the command itself, which shows that it ran even
  // with denyAll set.
  EXPECT_EQ(errorOf(call("plugin:__BRIDGE_CHANNEL__|fetch")), "missing channel id header");
  EXPECT_EQ(access->questions.size(), asked);
}

TEST_F(DispatchTest, WrongKeyIsDroppedWithOneLogLineThatNeverShowsTheKey) {
  const std::vector<std::string> wrongKeys = {"HelloWorldHelloWorle", "short",
                                              std::string("a\tb\x1b[31m\"\\")};
  for (const auto& wrong : wrongKeys) {
    SCOPED_TRACE(wrong);
    // A fresh capture for each key, so the count of one line below is per attempt.
    CerrCapture cerr;
    auto r = request("plugin:test|echo");
    // Control characters can't travel in a header, so a key that fails this test goes in a
    // fallback message, where JSON escapes them. Both ways in must drop the call without any
    // answer, not even an error.
    if (isHeaderText(wrong)) {
      r.headers.set("Bridge-Invoke-Key", wrong);
      auto responder = std::make_shared<RecordingResponder>();
      bridge->handleProtocolRequest(shell::Label{"main"}, std::move(r), responder);
      main.drain();
      EXPECT_EQ(responder->count(), 0u);
    } else {
      Json message = {{"cmd", "plugin:test|echo"},
                      {"callback", 1},
                      {"error", 2},
                      {"payload", Json::object()},
                      {"__BRIDGE_INVOKE_KEY__", wrong}};
      bridge->handleFallbackMessage(shell::Label{"main"}, webview->stamped(message.dump()));
      main.drain();
      EXPECT_TRUE(webview->scripts.empty());
    }
    const std::string log = cerr.text();
    EXPECT_EQ(std::ranges::count(log, '\n'), 1) << log;
    EXPECT_TRUE(log.ends_with("\n"));
    EXPECT_NE(log.find("mismatch"), std::string::npos) << log;
    EXPECT_EQ(log.find(kKey), std::string::npos) << log;
    // The final newline is cut off first because it would count as a control character itself.
    // Taking unsigned char keeps bytes from 0x80 up from turning negative and passing as less than
    // 0x20.
    EXPECT_EQ(std::ranges::count_if(log.substr(0, log.size() - 1),
                                    [](unsigned char c) { return c < 0x20 || c == 0x7F; }),
              0)
        << log;
  }
  CerrCapture cerr;
  Json message = {{"cmd", "plugin:test|echo"},
                  {"callback", 1},
                  {"error", 2},
                  {"payload", Json::object()},
                  {"__BRIDGE_INVOKE_KEY__", "a\tb\x1b[31m\"\\"}};
  bridge->handleFallbackMessage(shell::Label{"main"}, webview->stamped(message.dump()));
  // Its length and first bytes only, escaped.
  EXPECT_NE(cerr.text().find(R"(received a key of 10 bytes beginning "a\x09b\x1B[3")"),
            std::string::npos)
      << cerr.text();
  EXPECT_TRUE(access->questions.empty()) << "dropped before the access check";
}

TEST_F(DispatchTest, AsyncCommandsRunOnTheTaskRunnerAndAnswerOnTheMainThread) {
  auto responder = std::make_shared<RecordingResponder>();
  bridge->handleProtocolRequest(shell::Label{"main"}, request("plugin:test|async_echo", "[1,2]"),
                                responder);
  main.drain();
  EXPECT_EQ(responder->count(), 0u);
  ASSERT_EQ(tasks.pending(), 1u);
  // Joins its worker before returning, so handlerThread can be read without a lock. The answer
  // exists by then but is only queued for the main thread.
  tasks.runOnWorker();
  EXPECT_EQ(handlerThread, tasks.workerId());
  EXPECT_NE(handlerThread, main.id());
  EXPECT_EQ(responder->count(), 0u) << "answers wait for the main thread";
  main.drain();
  ASSERT_EQ(responder->count(), 1u);
  EXPECT_EQ(responder->threads[0], main.id());
  EXPECT_EQ(bodyText(responder->responses[0]), "[1,2]");
}

TEST_F(DispatchTest, AnswersFromAnotherThreadArriveOnTheMainThread) {
  shell::ThreadPool pool(2);
  std::optional<Responder> held;
  bridge->setProgramCommandHandler([&](CommandContext&, Invocation& call) {
    held = call.responder();
    return true;
  });
  auto responder = std::make_shared<RecordingResponder>();
  bridge->handleProtocolRequest(shell::Label{"main"}, request("later"), responder);
  // Holds without a drain: a request handed over on the main thread reaches its handler before the
  // call returns.
  ASSERT_TRUE(held);
  // The task takes its own copy of the responder, so resetting held afterwards doesn't affect the
  // answer.
  pool.spawn([r = *held] { r.resolve("done"); });
  held.reset();
  // drain() would return as soon as the queue was empty, perhaps before the pool thread had posted
  // its answer. runUntil() keeps waiting, for five seconds at most.
  ASSERT_TRUE(main.runUntil([&] { return responder->count() == 1; }));
  EXPECT_EQ(responder->threads[0], main.id());
  EXPECT_EQ(bodyText(responder->responses[0]), "\"done\"");
}

TEST_F(DispatchTest, RequestsHandedOverOffTheMainThreadAreHandledThere) {
  auto responder = std::make_shared<RecordingResponder>();
  std::thread platform([&] {
    bridge->handleProtocolRequest(shell::Label{"main"}, request("plugin:test|echo", "[3]"),
                                  responder);
    // An unreadable message has no callback to answer, so its refusal shows up as a console.error
    // script, and that too must wait for the main thread.
    bridge->handleFallbackMessage(shell::Label{"main"}, webview->stamped("not json"));
  });
  platform.join();
  EXPECT_EQ(responder->count(), 0u);
  EXPECT_TRUE(webview->scripts.empty());
  main.drain();
  ASSERT_EQ(responder->count(), 1u);
  EXPECT_EQ(responder->threads[0], main.id());
  EXPECT_EQ(bodyText(responder->responses[0]), "[3]");
  ASSERT_EQ(webview->scripts.size(), 1u);
  EXPECT_TRUE(webview->scripts[0].starts_with("console.error("));
}

TEST_F(DispatchTest, EveryCallIsAnsweredExactlyOnce) {
  // A call that ends unanswered is refused under its full key, and an exception's message becomes
  // the error text, so a page is not left waiting in either case.
  EXPECT_EQ(errorOf(call("plugin:test|drop")), "Command plugin:test|drop ended without an answer");
  EXPECT_EQ(errorOf(call("plugin:test|throws")), "it broke");

  auto responder = std::make_shared<RecordingResponder>();
  bridge->handleProtocolRequest(shell::Label{"main"}, request("plugin:test|async_drop"), responder);
  // The runner destroys its work on the worker thread, so the refusal for the dropped call starts
  // there and still has to arrive on the main thread.
  tasks.runOnWorker();
  main.drain();
  ASSERT_EQ(responder->count(), 1u);
  EXPECT_EQ(responder->threads[0], main.id());
  EXPECT_EQ(errorOf(responder->responses[0]),
            "Command plugin:test|async_drop ended without an answer");

  // An app handler that answers and then declines still produces one answer.
  bridge->setProgramCommandHandler([](CommandContext&, Invocation& call) {
    // Returning false would normally bring a "not found" error. The answer already given wins, so
    // the body is 1.
    call.resolve(1);
    return false;
  });
  EXPECT_EQ(bodyText(call("whatever")), "1");
}

TEST_F(DispatchTest, ModulesKeepRegistrationOrderAndUniqueNames) {
  // Has no script, so it adds no entry to moduleScripts() below, not even an empty one.
  EXPECT_TRUE(bridge->registerModule(Module("silent")));
  EXPECT_TRUE(bridge->registerModule(Module("later").withScript("/* later */")));
  auto again = bridge->registerModule(Module("test"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "module test is already registered");
  // This name belongs to the bridge's own channel fetch command, so no module may take it.
  EXPECT_FALSE(bridge->registerModule(Module("__BRIDGE_CHANNEL__")));
  EXPECT_EQ(bridge->moduleScripts(),
            (std::vector<std::string>{"/* test module */", "/* later */"}));
}

TEST_F(DispatchTest, InvocationExposesTheCallParts) {
  // Stays empty if the handler never runs, which keeps that failure apart from wrong values. The
  // parts are copied into strings because they are compared after the call has ended.
  std::optional<std::tuple<std::string, std::string, std::string, std::string, bool>> seen;
  Module probe("probe");
  probe.sync("look", [&](CommandContext&, Invocation& call) {
    seen.emplace(std::string(call.moduleName()), std::string(call.commandName()),
                 std::string(call.headers().get("X-Extra").value_or("")), call.windowLabel().value,
                 call.origin().isLocal());
    call.resolve(nullptr);
  });
  // Commands are added before this point because registering moves the module into the bridge.
  ASSERT_TRUE(bridge->registerModule(std::move(probe)));
  auto r = request("plugin:probe|look");
  r.headers.add("X-Extra", "yes");
  send(std::move(r));
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, std::make_tuple("probe", "look", "yes", "main", true));
}

}  // namespace
}  // namespace selvaro::bridge::testing
