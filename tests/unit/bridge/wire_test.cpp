/*
 * Checks the text formats that pass between a web page and its host, and the rule that decides
 * whether a page counts as local. Covered are the invoke key, callback ids, header text, command
 * names in request addresses, media types and the script form of JSON values. Most tests run a
 * table of inputs through one function and stream the failing input into the message. The origin
 * tests instead build a configuration for an operating system and ask how it classifies or writes
 * addresses. Tests share no state, so their order is free.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <sstream>

#include "bridge/config.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/wire.hpp"

namespace selvaro::bridge {
namespace {

TEST(InvokeKeyTest, Z85MatchesTheRfcTestVector) {
  constexpr std::array<std::byte, 8> bytes{std::byte{0x86}, std::byte{0x4F}, std::byte{0xD2},
                                           std::byte{0x6F}, std::byte{0xB5}, std::byte{0x59},
                                           std::byte{0xF7}, std::byte{0x5B}};
  // Each four bytes are read as one big-endian word and written as five base-85 digits: 0x864FD26F
  // gives "Hello" and 0xB559F75B gives "World".
  EXPECT_EQ(z85Encode(bytes), "HelloWorld");
  constexpr std::array<std::byte, 4> zeros{};
  constexpr std::array<std::byte, 4> ones{std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF},
                                          std::byte{0xFF}};
  // The width is fixed: a zero word still takes five digits, so text length depends on the byte
  // count alone.
  EXPECT_EQ(z85Encode(zeros), "00000");
  EXPECT_EQ(z85Encode(ones), "%nSc0");  // 2^32 - 1, the largest word
}

TEST(InvokeKeyTest, GeneratesTwentyCharactersFromSixteenRandomBytes) {
  std::size_t asked = 0;
  auto key = InvokeKey::generate([&](std::span<std::byte> out) -> shell::Result<> {
    asked = out.size();
    // A fixed pattern makes the run repeatable. The cast keeps the low eight bits, so i = 7 gives
    // 260, stored as 4.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::byte(i * 37 + 1);
    return {};
  });
  ASSERT_TRUE(key);
  EXPECT_EQ(asked, 16u);
  // Sixteen bytes are four words, and four words of five digits make 20 characters.
  EXPECT_EQ(key->text().size(), 20u);
  // Without quotes or backslashes the key can stand inside a quoted script string with no
  // escaping.
  EXPECT_EQ(key->text().find_first_of("'\"\\"), std::string::npos);
}

TEST(InvokeKeyTest, RandomSourceFailureIsReported) {
  auto key = InvokeKey::generate(
      [](std::span<std::byte>) -> shell::Result<> { return shell::fail("no entropy"); });
  // An error from the random source must yield no key at all, with the source's own message passed
  // through.
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().message, "no entropy");
}

TEST(InvokeKeyTest, MatchesOnlyTheExactKey) {
  std::array<std::byte, 16> bytes{};
  const auto key = InvokeKey::fromBytes(bytes);
  const std::string text = key.text();
  EXPECT_TRUE(key.matches(text));
  std::string changedLast = text;
  // The conditional guarantees a different character whatever the key ends with; writing a plain
  // 'a' could leave the text unchanged.
  changedLast.back() = changedLast.back() == 'a' ? 'b' : 'a';
  std::string changedFirst = text;
  changedFirst.front() = changedFirst.front() == 'a' ? 'b' : 'a';
  // These catch a comparison that skips either end, accepts a 19-character prefix, ignores extra
  // text or lets an empty value through.
  for (const std::string& other :
       {changedLast, changedFirst, text.substr(0, 19), text + "x", std::string()}) {
    EXPECT_FALSE(key.matches(other)) << other;
  }
}

TEST(WireTest, CallbackIds) {
  // An id is a decimal uint32 with at most one leading plus, and the whole text must be used up.
  // Refusal is an empty optional, which keeps it distinct from the valid id 0. 4294967296 is 2^32
  // and must be refused, not wrapped to 0; the twenty-digit row would overflow 64 bits too.
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
      {"7", 7},
      {"+7", 7},
      {"0", 0},
      {"4294967295", 4294967295u},
      {"007", 7},
      {"-1", {}},
      {"4294967296", {}},
      {"", {}},
      {"7a", {}},
      {"+", {}},
      {"++7", {}},
      {" 7", {}},
      {"7 ", {}},
      {"0x10", {}},
      {"99999999999999999999", {}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parseCallbackId(text), expected) << '"' << text << '"';
  }
}

TEST(WireTest, HeaderText) {
  // Space to tilde and the tab pass, as does empty text. DEL, line feed and bytes from 0x80 up do
  // not; a line feed would end the header line.
  EXPECT_TRUE(isHeaderText("abc ~\t"));
  EXPECT_TRUE(isHeaderText(""));
  EXPECT_FALSE(isHeaderText("a\x7F"));
  EXPECT_FALSE(isHeaderText("a\nb"));
  EXPECT_FALSE(isHeaderText("caf\xC3\xA9"));
}

TEST(WireTest, CommandFromRequestUri) {
  // The command is the path without its leading slash, cut before the query or fragment and then
  // percent-decoded: "/a%20b?x=1#f" becomes "a b". Malformed escapes stay as written. Decoded
  // bytes that are not valid UTF-8 become U+FFFD: one for the cut-off sequence, but one per byte
  // for the overlong form and the surrogate.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ipc://localhost/plugin%3Anotification%7Cnotify", "plugin:notification|notify"},
      {"http://ipc.localhost/open_downloads_folder", "open_downloads_folder"},
      {"http://ipc.localhost/a%20b?x=1#f", "a b"},
      {"ipc://localhost/caf%C3%A9", "caf\xC3\xA9"},
      {"ipc://localhost/%FFx", "\xEF\xBF\xBDx"},                              // a stray byte
      {"ipc://localhost/%E2%82", "\xEF\xBF\xBD"},                             // a cut-off sequence
      {"ipc://localhost/%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // an overlong form
      {"ipc://localhost/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"ipc://localhost/100%", "100%"},
      {"ipc://localhost/%zz%4", "%zz%4"},
      {"ipc://localhost/%2F", "/"},
      {"ipc://localhost/", ""},
  };
  for (const auto& [uri, command] : cases) EXPECT_EQ(commandFromRequestUri(uri), command) << uri;
}

TEST(WireTest, MediaTypes) {
  struct Case {
    std::string text;
    // Empty means that the parser must refuse the text.
    std::optional<std::string> essence;
  };
  // Outer spaces are dropped but letter case is kept. A bare trailing semicolon is accepted, while
  // a parameter without a value or with an unclosed quote makes the whole text invalid.
  const std::vector<Case> cases = {
      {"application/json", "application/json"},
      {"  Application/JSON ; charset=utf-8", "Application/JSON"},
      {"text/plain;charset=\"utf-8\";format=flowed", "text/plain"},
      {"text/plain;", "text/plain"},
      {"application/octet-stream", "application/octet-stream"},
      {"", std::nullopt},
      {"json", std::nullopt},
      {"/json", std::nullopt},
      {"application/", std::nullopt},
      {"application/json x", std::nullopt},
      {"text/plain; charset", std::nullopt},
      {"text/plain; charset=\"utf-8", std::nullopt},
      {"te xt/plain", std::nullopt},
  };
  for (const auto& c : cases) {
    auto media = parseMediaType(c.text);
    // This has to be an ASSERT: the comparison below dereferences the expected value, which is
    // empty for refused rows.
    ASSERT_EQ(media.has_value(), c.essence.has_value()) << c.text;
    if (media) {
      EXPECT_EQ(std::string(media->type) + "/" + std::string(media->subtype), *c.essence);
    }
  }
  // The parser keeps the case it was given, so ignoring case is the job of is().
  EXPECT_TRUE(parseMediaType("Application/JSON; charset=utf-8")->is("application", "json"));
}

TEST(WireTest, ScriptValueUsesJsonParseAboveTheThreshold) {
  // Four bytes of brackets and quotes plus 10236 make exactly 10240, the largest size still
  // written as a literal.
  const std::string atLimit = "[\"" + std::string(10236, 'a') + "\"]";
  ASSERT_EQ(atLimit.size(), 10240u);
  EXPECT_EQ(scriptValue(atLimit), atLimit);

  std::string over = "[\"'\\\\" + std::string(10234, 'a') + "\"]";
  ASSERT_EQ(over.size(), 10241u);
  // The JSON text goes into a single-quoted script string, so its quote becomes \' and its two
  // backslashes become four. Evaluating the string gives the original JSON back.
  const std::string expected = "JSON.parse('[\"\\'\\\\\\\\" + std::string(10234, 'a') + "\"]')";
  EXPECT_EQ(scriptValue(over), expected);

  const std::string object = "{\"a\":\"" + std::string(10240, 'b') + "\"}";
  EXPECT_TRUE(scriptValue(object).starts_with("JSON.parse('{"));
  const std::string longString = "\"" + std::string(10240, 'c') + "\"";
  EXPECT_EQ(scriptValue(longString), longString);  // only objects and arrays
}

TEST(WireTest, ScriptValueKeepsTheLiteralWhenTheExpressionWouldBeTooLong) {
  const std::string over = "[\"" + std::string(10237, 'a') + "\"]";  // 10,241 bytes
  // The wrapper JSON.parse('') adds 14 characters, giving 10255 here. The second argument is a
  // bound the expression must stay below: at 10255 the literal is kept, at 10256 the wrapper is
  // used.
  const std::size_t expression = over.size() + 14;                   // JSON.parse('…')
  EXPECT_EQ(scriptValue(over, expression), over);
  EXPECT_TRUE(scriptValue(over, expression + 1).starts_with("JSON.parse('"));
}

// An object literal would make a member named "__proto__" the prototype; JSON.parse keeps it a
// member, at any size, wherever a value becomes script.
TEST(WireTest, AValueNamingProtoIsWrittenForJsonParseAtAnySize) {
  // This text is far below the size threshold, so the member name alone forces the JSON.parse
  // form. It also holds a quote and backslashes to check escaping on this path.
  const std::string proto = R"({"__proto__":{"x":1},"it's":"a\\b"})";
  const std::string parsed = R"(JSON.parse('{"__proto__":{"x":1},"it\'s":"a\\\\b"}'))";
  EXPECT_EQ(scriptValue(proto), parsed);
  EXPECT_EQ(literalValue(proto), parsed);
  EXPECT_EQ(literalValue(R"([{"__proto__":null}])"), R"(JSON.parse('[{"__proto__":null}]'))");

  // The name counts only as a member key; as a string value it leaves the literal alone.
  const std::string plain = R"({"proto":"__proto","a":1})";
  EXPECT_EQ(scriptValue(plain), plain);
  EXPECT_EQ(literalValue(plain), plain);
  EXPECT_EQ(literalValue(R"("__proto__")"), R"("__proto__")");  // a string is no object
  const std::string large = "[\"" + std::string(20000, 'a') + "\"]";
  EXPECT_EQ(literalValue(large), large);  // no threshold here
}

TEST(WireTest, DumpReplacesInvalidUtf8InsteadOfThrowing) {
  // The stray byte 0xFF becomes U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_EQ(dumpJson(Json("a\xFF")), "\"a\xEF\xBF\xBD\"");
  // Bytes are written as unsigned numbers, so 255 must not appear as -1.
  EXPECT_EQ(bytesAsJsonArray(Bytes{0, 7, 255}), "[0,7,255]");
  EXPECT_EQ(bytesAsJsonArray(Bytes{}), "[]");
}

struct OriginCase {
  shell::OsFamily os;
  // Empty leaves the configuration without a frontend address, so no https page can be local
  // through it.
  std::optional<std::string> frontend;
  std::string page;
  bool local;
};

TEST(OriginTest, Classification) {
  using enum shell::OsFamily;
  const std::string app = "https://app.example.test/";
  const std::vector<OriginCase> cases = {
      // The platform's host over https, at any path, is the application's own.
      {Windows, app, "https://app.example.test/login?desktop=1", true},
      {Windows, app, "https://app.example.test/invoices/7?tab=lines#top", true},
      {Windows, app, "https://app.example.test:443/x", true},
      {Windows, app, "http://app.example.test/", false},
      {Windows, app, "https://app.example.test:8443/", false},
      {Windows, app, "https://other.example.test/", false},
      {Windows, app, "https://app.example.test.other.example/", false},
      {Windows, app, "http://bridge.localhost/index.html", true},
      {Windows, app, "https://bridge.localhost/", true},
      // A registered protocol only at its exact address form.
      {Windows, app, "http://ipc.localhost/", true},
      {Windows, app, "https://ipc.localhost/", true},
      {Windows, app, "http://ipc.localhost:8080/x", true},
      {Windows, app, "http://IPC.LOCALHOST/", true},
      {Windows, app, "http://ipc.attacker.example/", false},
      {Windows, app, "https://ipc.attacker.example/", false},
      {Windows, app, "http://ipc.localhost.attacker.example/", false},
      {Windows, app, "http://a.ipc.localhost/", false},
      {Windows, app, "http://ipc/", false},
      {Windows, app, "http://.localhost/", false},
      {Windows, app, "http://asset.localhost/", false},
      {Windows, app, "ftp://ipc.localhost/", false},
      {Windows, app, "http://localhost/", false},
      {Windows, std::nullopt, "http://bridge.localhost:8080/", true},  // host match only
      {Windows, std::nullopt, "https://app.example.test/", false},
      {Windows, std::string("mailto:someone@example.test"), "mailto:x@example.test", false},
      {Linux, app, "https://app.example.test/", true},
      {Linux, app, "https://app.example.test/invoices/7?tab=lines#top", true},
      {Linux, app, "http://app.example.test/", false},
      {Linux, app, "https://app.example.test:8443/", false},
      {Linux, app, "https://other.example.test/", false},
      {Linux, app, "bridge://localhost/", true},
      {Linux, app, "http://bridge.localhost/", false},
      {Linux, app, "ipc://localhost/", true},
      {Linux, app, "ipc://elsewhere/", false},
      {Linux, app, "ipc://localhost.attacker.example/", false},
      {Linux, app, "http://ipc.localhost/", false},
      {Linux, app, "http://ipc.attacker.example/", false},
      {Linux, app, "asset://localhost/", false},
      {Linux, std::nullopt, "bridge://localhost/x", true},
      {Linux, std::nullopt, "https://app.example.test/", false},
  };
  for (const auto& c : cases) {
    // A new configuration per row keeps one row's frontend from leaking into the next.
    BridgeConfig config;
    config.os = c.os;
    if (c.frontend) config.frontendUrl = *shell::parseAbsoluteUrl(*c.frontend);
    auto page = shell::parseAbsoluteUrl(c.page);
    ASSERT_TRUE(page) << c.page;
    const CallOrigin origin = classifyOrigin(config, *page);
    EXPECT_EQ(origin.isLocal(), c.local) << c.page;
    if (!origin.isLocal()) {
      // A remote origin hands back the page address exactly as it was given.
      EXPECT_EQ(origin.remoteUrl()->text, c.page);
    }
  }
}

TEST(OriginTest, CustomProtocolOrigins) {
  BridgeConfig config;
  config.os = shell::OsFamily::Windows;
  EXPECT_EQ(config.customProtocolOrigin("ipc"), "http://ipc.localhost");
  config.useHttpsScheme = true;
  EXPECT_EQ(config.customProtocolOrigin("ipc"), "https://ipc.localhost");
  // The https flag is still set from the step above, which shows that it does not alter the Linux
  // form.
  config.os = shell::OsFamily::Linux;
  EXPECT_EQ(config.customProtocolOrigin("ipc"), "ipc://localhost");
}

}  // namespace
}  // namespace selvaro::bridge
