#include "unit/bridge/bridge_fixture.hpp"

#include <tuple>

namespace selvaro::bridge::testing {
namespace {

constexpr std::string_view kRun = "window.__BRIDGE_INTERNALS__.runCallback(";

class FallbackTest : public BridgeFixture {
 protected:
  static Json message(std::string_view command, Json payload, Json options = nullptr) {
    Json m = {{"cmd", command}, {"callback", 11}, {"error", 22}, {"payload", std::move(payload)}};
    if (!options.is_null()) m["options"] = std::move(options);
    m["__BRIDGE_INVOKE_KEY__"] = kKey;
    return m;
  }
  // Posts one fallback text and returns the scripts the page got.
  std::vector<std::string> post(const std::string& text) {
    webview->scripts.clear();
    bridge->handleFallbackMessage(shell::Label{"main"}, webview->stamped(text));
    main.drain();
    return webview->scripts;
  }
  std::vector<std::string> post(std::string_view command, Json payload, Json options = nullptr) {
    return post(message(command, std::move(payload), std::move(options)).dump());
  }
  static Json blocked() { return {{"customProtocolIpcBlocked", true}}; }
  static std::string run(std::uint32_t id, std::string_view value) {
    return std::string(kRun) + std::to_string(id) + ", " + std::string(value) + ")";
  }
};

TEST_F(FallbackTest, AnswersByKind) {
  const std::string big = jsonArrayOfSize(9000);
  struct Case {
    std::string name;
    std::string command;
    Json payload;
    Json options;
    std::string script;  // the one expected script; a prefix when it ends with "*"
  };
  const std::vector<Case> cases = {
      {"error", "plugin:test|nothing", Json::object(), nullptr,
       run(22, "\"Command nothing not found\"")},
      {"object, channel inline",
       "plugin:test|echo",
       {{"b", 1}, {"a", 2}},
       nullptr,
       run(11, R"({"b":1,"a":2})")},
      {"array too big to inline, fetched",
       "plugin:test|json_of_size",
       {{"size", 9000}},
       nullptr,
       "window.__BRIDGE_INTERNALS__.invoke('plugin:__BRIDGE_CHANNEL__|fetch', null, { headers: { "
       "'Bridge-Channel-Id': '*"},
      {"array, blocked: evaluated directly",
       "plugin:test|json_of_size",
       {{"size", 9000}},
       blocked(),
       run(11, big)},
      {"scalar", "plugin:test|echo", 5, nullptr, run(11, "5")},
      {"string", "plugin:test|echo", "it's", nullptr, run(11, "\"it's\"")},
      {"bytes, channel inline",
       "plugin:test|bytes_of_size",
       {{"size", 3}},
       nullptr,
       run(11, "new Uint8Array([7,7,7]).buffer")},
      {"bytes, blocked: an array",
       "plugin:test|bytes_of_size",
       {{"size", 3}},
       blocked(),
       run(11, "[7,7,7]")},
      {"options without the flag",
       "plugin:test|bytes_of_size",
       {{"size", 2}},
       {{"headers", {{"X", "y"}}}, {"other", 1}},
       run(11, "new Uint8Array([7,7]).buffer")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scripts = post(c.command, c.payload, c.options);
    ASSERT_EQ(scripts.size(), 1u);
    if (c.script.ends_with('*')) {
      EXPECT_TRUE(scripts[0].starts_with(c.script.substr(0, c.script.size() - 1))) << scripts[0];
    } else {
      EXPECT_EQ(scripts[0], c.script);
    }
  }
}

TEST_F(FallbackTest, LargeErrorArrayIsPassedThroughJsonParse) {
  auto scripts = post("plugin:test|error_of_size", {{"size", 10241}});
  ASSERT_EQ(scripts.size(), 1u);
  const std::string expected =
      run(22, "JSON.parse('[\"\\'\\\\\\\\" + std::string(10241 - 7, 'a') + "\"]')");
  EXPECT_EQ(scripts[0], expected);
  scripts = post("plugin:test|error_of_size", {{"size", 10240}});
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], run(22, "[\"'\\\\" + std::string(10240 - 7, 'a') + "\"]"));
}

TEST_F(FallbackTest, ChannelFetchThroughTheFallbackIsAnsweredDirectly) {
  auto scripts = post("plugin:test|json_of_size", {{"size", 20000}});
  ASSERT_EQ(scripts.size(), 1u);
  const auto idStart = scripts[0].find("'Bridge-Channel-Id': '") + 22;
  const std::string dataId = scripts[0].substr(idStart, scripts[0].find('\'', idStart) - idStart);
  EXPECT_TRUE(scripts[0].ends_with(
      "' } }).then((response) => window.__BRIDGE_INTERNALS__.runCallback(11, response))"
      ".catch(console.error)"))
      << scripts[0];

  const Json fetchOptions = {{"headers", {{"Bridge-Channel-Id", dataId}}}};
  scripts = post("plugin:__BRIDGE_CHANNEL__|fetch", nullptr, fetchOptions);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], run(11, "JSON.parse('" + jsonArrayOfSize(20000) + "')"));
  scripts = post("plugin:__BRIDGE_CHANNEL__|fetch", nullptr, fetchOptions);
  EXPECT_EQ(scripts, std::vector<std::string>{run(22, "\"data not found\"")});
}

// A message that cannot be read is refused with the reader's text: on its error callback when it
// carries the right key and names one, else on the console (no callback runs). The key is
// looked at first, so a message without one is refused for that whatever else is wrong.
TEST_F(FallbackTest, UnreadableMessagesAreRefusedWithTheReadersText) {
  Json noCommand = message("x", 1);
  noCommand.erase("cmd");
  Json negative = message("x", 1);
  negative["callback"] = -1;
  Json fraction = message("x", 1);
  fraction["error"] = 1.5;
  Json noPayload = message("x", 1);
  noPayload.erase("payload");
  Json noKey = message("x", 1);
  noKey.erase("__BRIDGE_INVOKE_KEY__");
  Json numberKey = message("x", 1);
  numberKey["__BRIDGE_INVOKE_KEY__"] = 7;
  Json badHeaders = message("x", 1, {{"headers", {{"A", 1}}}});
  Json badFlag = message("x", 1, {{"customProtocolIpcBlocked", "yes"}});
  Json tooDeep = message("x", Json::array());
  Json* inner = &tooDeep["payload"];
  for (int i = 0; i < 200; ++i) inner = &inner->emplace_back(Json::array());
  const std::string console = "console.error(";
  const std::string errorCallback = "window.__BRIDGE_INTERNALS__.runCallback(22, ";
  const std::vector<std::tuple<std::string, std::string, std::string>> shapes = {
      {"not json", console, "[json.exception.parse_error.101]"},
      {"[]", console, "missing field `__BRIDGE_INVOKE_KEY__`"},
      {noKey.dump(), console, "missing field `__BRIDGE_INVOKE_KEY__`"},
      {numberKey.dump(), console,
       "invalid value for field `__BRIDGE_INVOKE_KEY__`: expected a string"},
      {noCommand.dump(), errorCallback, "missing field `cmd`"},
      {negative.dump(), errorCallback,
       "invalid value for field `callback`: expected an unsigned 32-bit integer"},
      {fraction.dump(), console,
       "invalid value for field `error`: expected an unsigned 32-bit integer"},
      {noPayload.dump(), errorCallback, "missing field `payload`"},
      {badHeaders.dump(), errorCallback, "invalid value for header `A`: expected a string"},
      {badFlag.dump(), errorCallback,
       "invalid value for field `customProtocolIpcBlocked`: expected a boolean"},
      {tooDeep.dump(), errorCallback, "JSON nested deeper than 128 levels is not accepted"},
  };
  for (const auto& [text, to, start] : shapes) {
    SCOPED_TRACE(text.substr(0, 200));
    auto scripts = post(text);
    ASSERT_EQ(scripts.size(), 1u);
    ASSERT_TRUE(scripts[0].starts_with(to + "\"")) << scripts[0];
    const Json logged =
        Json::parse(scripts[0].substr(to.size(), scripts[0].size() - to.size() - 1));
    EXPECT_TRUE(logged.get<std::string>().starts_with(start)) << logged;
  }
}

TEST_F(FallbackTest, OriginIsTheSendingDocumentsStampAndAnswersGoToThatDocumentOnly) {
  EXPECT_EQ(post("plugin:test|echo", 1), std::vector<std::string>{run(11, "1")});
  EXPECT_EQ(webview->documents.back(), selvaro::testing::documentOf("main"));
  // The stamp, not anything the web view says about its address: a sandboxed frame's opaque
  // origin, another site, an address without an origin.
  for (std::string url : {"https://evil.test/", "about:blank", "", "not a url"}) {
    SCOPED_TRACE(url);
    webview->url = url;
    EXPECT_EQ(post("plugin:test|echo", 1),
              std::vector<std::string>{run(22, "\"Command plugin:test|echo not allowed by ACL\"")});
    EXPECT_FALSE(access->questions.back().local);
  }
  webview->url = std::string(kLocalOrigin) + "/";
  // A document replaced since it posted, or one never announced, is answered nothing at all.
  session->documentGone(selvaro::testing::documentOf("main"));
  EXPECT_TRUE(post("plugin:test|echo", 1).empty());
  webview->scripts.clear();
  bridge->handleFallbackMessage(
      shell::Label{"main"},
      shell::HostMessage{
          {"never-announced"}, std::string(kLocalOrigin), message("plugin:test|echo", 1).dump()});
  main.drain();
  EXPECT_TRUE(webview->scripts.empty());
}

TEST_F(FallbackTest, AsyncAnswersAreEvaluatedOnTheMainThread) {
  EXPECT_TRUE(post("plugin:test|async_echo", {{"x", 1}}).empty());
  tasks.runOnWorker();
  EXPECT_TRUE(webview->scripts.empty());
  main.drain();
  EXPECT_EQ(webview->scripts, std::vector<std::string>{run(11, R"({"x":1})")});
}

// The engine stopped a custom-protocol call's load (a navigation under way), so the send script
// sent the same call again over the host channel, under the same ids and with the blocked flag.
// It runs once: still running, its answer goes by script; answered already, into the stopped
// load, the copy is answered with an error. A copy under ids the custom protocol never carried
// (the scheme blocked by the page's policy), or of a document that has gone since, runs; the
// custom protocol's request, read after such a copy ran, does not.
TEST_F(FallbackTest, ACallSentAgainAfterItsLoadWasStoppedRunsOnce) {
  const auto resend = [](std::string_view command, std::uint32_t callback, std::uint32_t error) {
    Json copy = message(command, {{"x", 1}}, blocked());
    copy["callback"] = callback;
    copy["error"] = error;
    return copy.dump();
  };
  // The custom protocol's ids are 1 and 2 (requests.hpp).
  auto running = std::make_shared<RecordingResponder>();
  bridge->handleProtocolRequest(shell::Label{"main"},
                                request("plugin:test|async_echo", R"({"x":1})"), running);
  main.drain();
  ASSERT_EQ(tasks.pending(), 1u);
  EXPECT_TRUE(post(resend("plugin:test|async_echo", 1, 2)).empty());
  EXPECT_EQ(tasks.pending(), 1u) << "the copy ran the command again";
  tasks.runOnWorker();
  main.drain();
  EXPECT_EQ(webview->scripts, std::vector<std::string>{run(1, R"({"x":1})")});
  EXPECT_EQ(running->count(), 0u);

  // Answered over the custom protocol before the copy came.
  EXPECT_EQ(header(call("plugin:test|echo"), "Bridge-Response"), "ok");
  EXPECT_EQ(post(resend("plugin:test|echo", 1, 2)),
            std::vector<std::string>{
                run(2,
                    "\"Command plugin:test|echo was answered into a load the engine stopped; "
                    "it is not run a second time\"")});

  // Ids the custom protocol never carried, and ids of a document replaced since: calls of
  // their own. Should the custom protocol's request come after its copy ran, it runs nothing.
  EXPECT_EQ(post(resend("plugin:test|echo", 5, 6)), std::vector<std::string>{run(5, R"({"x":1})")});
  auto late = request("plugin:test|echo");
  late.headers.set("Bridge-Callback", "5");
  late.headers.set("Bridge-Error", "6");
  const auto lateAnswer = send(std::move(late));
  EXPECT_EQ(lateAnswer.status, 500);
  EXPECT_EQ(bodyText(lateAnswer), "the call came over the host channel already");
  EXPECT_EQ(header(call("plugin:test|echo"), "Bridge-Response"), "ok");
  const auto document = selvaro::testing::documentOf("main");
  session->documentGone(document);
  session->documentCreated({document, std::string(kLocalOrigin), true});
  EXPECT_EQ(post(resend("plugin:test|echo", 1, 2)), std::vector<std::string>{run(1, R"({"x":1})")});
}

TEST_F(FallbackTest, GoneWebViewIsIgnored) {
  bridge->endSession(shell::Label{"main"});
  bridge->handleFallbackMessage(shell::Label{"main"},
                                webview->stamped(message("plugin:test|echo", 1).dump()));
  bridge->handleFallbackMessage(shell::Label{"main"}, webview->stamped("garbage"));
  main.drain();
  EXPECT_TRUE(webview->scripts.empty());
}

}  // namespace
}  // namespace selvaro::bridge::testing
