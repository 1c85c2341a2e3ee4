/*
 * Sends requests to the bridge over its custom protocol and checks the status, headers and body
 * text that come back. Most tests start from a valid call, alter it with setHeader or dropHeader,
 * and send it through the fixture. A request that cannot be read, or has no web view to go to, is
 * answered with 500 and a wrong method with 405, both without a Bridge-Response header. Once a
 * command has been looked up, the status is 200 and Bridge-Response says whether the body is a
 * result or an error.
 */
#include <functional>

#include "unit/bridge/bridge_fixture.hpp"

namespace selvaro::bridge::testing {
namespace {

using ProtocolTest = BridgeFixture;

// Failures are held to this as well as successes: without these headers a page of another origin
// could read neither the body nor Bridge-Response.
void expectCors(const shell::ProtocolResponse& response) {
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(header(response, "Access-Control-Expose-Headers"), "Bridge-Response");
}

// The text must match the whole body. Bridge-Response has to be missing, since its value "error"
// belongs to a command's own refusal, which travels with status 200.
void expectFailure(const shell::ProtocolResponse& response, int status, std::string_view text) {
  EXPECT_EQ(response.status, status);
  EXPECT_EQ(header(response, "Content-Type"), "text/plain");
  EXPECT_EQ(bodyText(response), text);
  EXPECT_EQ(header(response, "Bridge-Response"), "<absent>");
  expectCors(response);
}

// One row of the table below: `change` spoils a request that is valid until then, `text` is the
// exact answer expected, and `name` only labels a failing row.
struct FailureCase {
  std::string name;
  std::function<void(shell::ProtocolRequest&)> change;
  std::string text;
};

void setHeader(shell::ProtocolRequest& r, std::string name, std::string value) {
  r.headers.set(std::move(name), std::move(value));
}
// Rebuilds the list without the named header. Names are compared without regard to case, so
// repeated entries go too, however they are written; a name that is not there changes nothing.
void dropHeader(shell::ProtocolRequest& r, std::string_view name) {
  shell::Headers kept;
  for (const auto& [key, value] : r.headers.items()) {
    if (!shell::equalsIgnoreCase(key, name)) kept.add(key, value);
  }
  r.headers = kept;
}

// Each row breaks one or more parts of a valid request; the first check in order names it.
TEST_F(ProtocolTest, ParseFailuresInTheOrderOfChecks) {
  // The order pinned here is content type well formed, invoke key, origin, callback id, error id,
  // content type implemented. A row with two faults expects the text of the earlier check, so
  // swapping two checks fails a row.
  const std::vector<FailureCase> cases = {
      {"content type not a media type", [](auto& r) { setHeader(r, "Content-Type", "json"); },
       "unknown content type"},
      {"bad content type before a missing key",
       [](auto& r) {
         // It has the slash of a media type, but a space may not stand in the type's name.
         setHeader(r, "Content-Type", "a b/c");
         dropHeader(r, "Bridge-Invoke-Key");
       },
       "unknown content type"},
      {"key absent", [](auto& r) { dropHeader(r, "Bridge-Invoke-Key"); },
       "missing Bridge-Invoke-Key header"},
      {"key not text", [](auto& r) { setHeader(r, "Bridge-Invoke-Key", "Hello\x01World"); },
       "Bridge invoke key header value must be a string"},
      {"missing key before missing origin",
       [](auto& r) {
         dropHeader(r, "Bridge-Invoke-Key");
         dropHeader(r, "Origin");
       },
       "missing Bridge-Invoke-Key header"},
      {"origin absent", [](auto& r) { dropHeader(r, "Origin"); }, "missing Origin header"},
      {"origin not text", [](auto& r) { setHeader(r, "Origin", "https://\xC3\xA9.test"); },
       "Origin header value must be a string"},
      {"opaque origin", [](auto& r) { setHeader(r, "Origin", "null"); },
       "Origin header is not a valid URL"},
      {"relative origin", [](auto& r) { setHeader(r, "Origin", "/app"); },
       "Origin header is not a valid URL"},
      {"origin before callback",
       [](auto& r) {
         dropHeader(r, "Origin");
         dropHeader(r, "Bridge-Callback");
       },
       "missing Origin header"},
      {"callback absent", [](auto& r) { dropHeader(r, "Bridge-Callback"); },
       "missing Bridge-Callback header"},
      {"callback not text", [](auto& r) { setHeader(r, "Bridge-Callback", "1\x7F"); },
       "Bridge callback header value must be a string"},
      {"callback not a number", [](auto& r) { setHeader(r, "Bridge-Callback", "one"); },
       "Bridge callback header value must be a numeric string"},
      {"callback before error",
       [](auto& r) {
         // The callback is present but malformed, so its value must be judged before the error
         // header is even looked for.
         setHeader(r, "Bridge-Callback", "x");
         dropHeader(r, "Bridge-Error");
       },
       "Bridge callback header value must be a numeric string"},
      {"error absent", [](auto& r) { dropHeader(r, "Bridge-Error"); },
       "missing Bridge-Error header"},
      {"error not text", [](auto& r) { setHeader(r, "Bridge-Error", "\n2"); },
       "Bridge error header value must be a string"},
      {"error not a number", [](auto& r) { setHeader(r, "Bridge-Error", "2.0"); },
       "Bridge error header value must be a numeric string"},
      {"text/plain", [](auto& r) { setHeader(r, "Content-Type", "text/plain"); },
       "content type text/plain is not implemented"},
      {"media type named as sent",
       [](auto& r) { setHeader(r, "Content-Type", "Text/HTML; charset=utf-8"); },
       "content type Text/HTML; charset=utf-8 is not implemented"},
      {"unimplemented type checked after the ids",
       [](auto& r) {
         // text/plain is well formed and passes the first check; that it is not implemented is
         // only said after the ids, so the missing id wins.
         setHeader(r, "Content-Type", "text/plain");
         dropHeader(r, "Bridge-Error");
       },
       "missing Bridge-Error header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh request for each row, so no row inherits another's change.
    auto r = request("plugin:test|echo");
    c.change(r);
    expectFailure(send(std::move(r)), 500, c.text);
  }
}

TEST_F(ProtocolTest, UnparsableJsonBodyAnswersTheReadersMessage) {
  auto response = call("plugin:test|echo", "{\"a\":");
  EXPECT_EQ(response.status, 500);
  // Only the start is compared, because the library's message goes on with the position and
  // details of the syntax error.
  EXPECT_TRUE(bodyText(response).starts_with("[json.exception.parse_error.101]"))
      << bodyText(response);
  expectCors(response);
}

TEST_F(ProtocolTest, MethodsOtherThanPost) {
  auto r = request("plugin:test|echo");
  r.method = "GET";
  expectFailure(send(std::move(r)), 405, "only POST and OPTIONS are allowed");

  // The request was moved away by the send above, so it is built anew.
  r = request("plugin:test|echo");
  r.method = "OPTIONS";
  auto preflight = send(std::move(r));
  EXPECT_EQ(preflight.status, 200);
  // Browsers ask with OPTIONS before a cross-origin POST that carries custom headers, and send the
  // POST only if those headers are allowed.
  EXPECT_EQ(header(preflight, "Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(header(preflight, "Content-Type"), "<absent>");
  EXPECT_TRUE(preflight.body.empty());
  expectCors(preflight);
}

TEST_F(ProtocolTest, GoneWebViewIsReportedBeforeParsing) {
  auto r = request("plugin:test|echo");
  // With Origin gone, a parsed request would answer "missing Origin header"; the web view's error
  // shows that the lookup comes first.
  dropHeader(r, "Origin");
  expectFailure(send(r, "never-opened"), 500, "failed to acquire webview reference");
  // A session that was open and has ended answers like one that never was.
  bridge->endSession(shell::Label{"main"});
  expectFailure(send(std::move(r)), 500, "failed to acquire webview reference");
}

TEST_F(ProtocolTest, CallbackIdsAcceptAPlusAndRefuseEverythingElse) {
  auto r = request("plugin:test|echo");
  setHeader(r, "Bridge-Callback", "+7");
  // The largest id that fits 32 unsigned bits; one more, 4294967296, is refused below. An empty
  // value counts as malformed, not as missing.
  setHeader(r, "Bridge-Error", "4294967295");
  EXPECT_EQ(send(std::move(r)).status, 200);

  for (std::string bad : {"-1", "4294967296", "", "7a"}) {
    SCOPED_TRACE(bad);
    r = request("plugin:test|echo");
    setHeader(r, "Bridge-Callback", bad);
    expectFailure(send(std::move(r)), 500, "Bridge callback header value must be a numeric string");
  }
}

TEST_F(ProtocolTest, SuccessAnswersCarryTheirContentTypeAndKeepKeyOrder) {
  // The keys are out of alphabetical order on purpose: a reader that sorted them would answer a,
  // b, c.
  auto response = call("plugin:test|echo", R"({"b":1,"a":[true,null],"c":"x"})");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(header(response, "Content-Type"), "application/json");
  EXPECT_EQ(header(response, "Bridge-Response"), "ok");
  EXPECT_EQ(bodyText(response), R"({"b":1,"a":[true,null],"c":"x"})");
  expectCors(response);
}

TEST_F(ProtocolTest, BodiesWithoutAReadableContentTypeAreBytes) {
  // The length is given because the text begins with a zero byte, at which a plain C string would
  // end: two bytes and the eight of "not json".
  const std::string raw("\x00\xFFnot json", 10);
  // No content type, one that is not readable text, and the explicit byte type all give bytes. A
  // readable value that is no media type, such as "json", is refused instead.
  for (std::optional<std::string> contentType :
       {std::optional<std::string>(), std::optional<std::string>("application/json\x01"),
        std::optional<std::string>("application/octet-stream")}) {
    auto r = request("plugin:test|echo", raw);
    dropHeader(r, "Content-Type");
    if (contentType) setHeader(r, "Content-Type", *contentType);
    auto response = send(std::move(r));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(header(response, "Content-Type"), "application/octet-stream");
    EXPECT_EQ(header(response, "Bridge-Response"), "ok");
    EXPECT_EQ(bodyText(response), raw);
  }
}

TEST_F(ProtocolTest, JsonWithParametersIsJson) {
  auto r = request("plugin:test|echo", "[1]");
  // The type is matched without regard to case and its parameters are left aside.
  setHeader(r, "Content-Type", "Application/JSON; charset=utf-8");
  EXPECT_EQ(bodyText(send(std::move(r))), "[1]");
}

TEST_F(ProtocolTest, EmptyJsonBodyIsAnEmptyObject) {
  auto optional = call("plugin:test|optional_only", "");
  EXPECT_EQ(header(optional, "Bridge-Response"), "ok");
  EXPECT_EQ(bodyText(optional), "null");
  // An empty text is not valid JSON, yet here it stands for {}, so a command that needs a value
  // reports the missing key and not a parse error.
  EXPECT_EQ(bodyText(call("plugin:test|echo", "")), "{}");
  EXPECT_EQ(errorOf(call("plugin:test|needs_value", "")),
            "command needs_value missing required key value");
}

TEST_F(ProtocolTest, ErrorAnswersTravelAsJsonWithStatus200) {
  auto response = call("plugin:test|nothing");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(header(response, "Content-Type"), "application/json");
  EXPECT_EQ(header(response, "Bridge-Response"), "error");
  // The quotes belong to the body: the message is sent as a JSON string.
  EXPECT_EQ(bodyText(response), "\"Command nothing not found\"");
  expectCors(response);
}

}  // namespace
}  // namespace selvaro::bridge::testing
