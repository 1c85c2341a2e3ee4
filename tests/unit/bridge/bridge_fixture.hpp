/*
 * Builds a working bridge on top of fake platform parts and gives tests a short way to send it
 * commands and read the answers. The constructor opens a session for the web view "main" and
 * registers the module "test"; a test then makes a request, hands it to send() or call(), and
 * examines the response with the text helpers. Bridge and web view share one fake main thread,
 * whose queued work waits until it is drained. send() drains it before it looks for the answer,
 * but a test that uses a channel directly has to drain it before reading the web view's scripts.
 */
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "bridge/bridge.hpp"
#include "unit/app/fake_platform.hpp"
#include "unit/bridge/fakes.hpp"
#include "unit/bridge/requests.hpp"

namespace selvaro::bridge::testing {

inline std::string bodyText(const shell::ProtocolResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

// A missing header becomes a marker, so a comparison fails with readable text and a header that is
// present but empty can still be told apart.
inline std::string header(const shell::ProtocolResponse& response, std::string_view name) {
  auto value = response.headers.get(name);
  return value ? std::string(*value) : std::string("<absent>");
}

// A JSON array text of exactly n bytes (n >= 4): ["aaa…"].
inline std::string jsonArrayOfSize(std::size_t n) {
  // Brackets and quotes take four characters, so 8192 asks for 8188 letters and 4 gives an array
  // holding one empty string. Below 4 the unsigned subtraction would wrap round to a huge length.
  return "[\"" + std::string(n - 4, 'a') + "\"]";
}

// Twice the RFC 32 test vector: the key text is "HelloWorldHelloWorld".
inline InvokeKey testKey() {
  constexpr std::array<std::byte, 16> bytes{
      std::byte{0x86}, std::byte{0x4F}, std::byte{0xD2}, std::byte{0x6F},
      std::byte{0xB5}, std::byte{0x59}, std::byte{0xF7}, std::byte{0x5B},
      std::byte{0x86}, std::byte{0x4F}, std::byte{0xD2}, std::byte{0x6F},
      std::byte{0xB5}, std::byte{0x59}, std::byte{0xF7}, std::byte{0x5B}};
  return InvokeKey::fromBytes(bytes);
}
// This is the text form of testKey(), ten characters for each eight bytes, so the two have to
// change together. request() sends this text, and a call with the wrong key gets no answer at all.
inline constexpr std::string_view kKey = "HelloWorldHelloWorld";
inline constexpr std::string_view kLocalOrigin = "https://app.example.test";

// A bridge with a module "test" whose commands exercise the dispatch and answer paths.
class BridgeFixture : public ::testing::Test {
 protected:
  // The members declared below are already constructed when this body runs, so `main` and `tasks`
  // can be handed out here. The bridge has to exist before openSession(), which goes through it.
  BridgeFixture() {
    webview = std::make_shared<FakeWebView>("main", main, std::string(kLocalOrigin) + "/login");
    access = std::make_shared<FakeAccess>();
    BridgeConfig config;
    config.frontendUrl = *shell::parseAbsoluteUrl(std::string(kLocalOrigin) + "/");
    config.os = shell::OsFamily::Linux;
    bridge = Bridge::create(config, testKey(), access,
                            BridgeRuntime{.mainThread = main, .tasks = tasks});
    session = openSession("main", webview);

    Module test("test");
    // Each entry gives a command name, a handler and one Required or Optional for each handler
    // parameter after the Invocation, in the same order.
    test.withScript("/* test module */")
        .sync("echo", [](CommandContext&, Invocation& call) { call.answer(echo(call)); })
        .sync(
            "optional_only",
            [](CommandContext&, Invocation& call, std::optional<std::string> name) {
              // A missing name is answered with JSON null, which a test can tell from an empty
              // string.
              call.resolve(name ? Json(*name) : Json());
            },
            Optional<std::string>{"name"})
        .sync(
            "needs_value",
            [](CommandContext&, Invocation& call, std::string value) { call.resolve(value); },
            Required<std::string>{"value"})
        .sync(
            "count", [](CommandContext&, Invocation& call, std::uint32_t n) { call.resolve(n); },
            Required<std::uint32_t>{"n"})
        .sync(
            "no_name", [](CommandContext&, Invocation& call, int) { call.resolve(nullptr); },
            Required<int>{""})
        .sync(
            "json_of_size",
            [](CommandContext&, Invocation& call, std::size_t n) {
              call.answer(BridgeAnswer::jsonText(jsonArrayOfSize(n)));
            },
            Required<std::size_t>{"size"})
        .sync(
            "bytes_of_size",
            [](CommandContext&, Invocation& call, std::size_t n) {
              call.resolveBytes(Bytes(n, 7));
            },
            Required<std::size_t>{"size"})
        .sync(
            "error_of_size",
            [](CommandContext&, Invocation& call, std::size_t n) {
              // The replaced characters are a quote and an escaped backslash, so the JSON text
              // keeps its n characters while the parsed string is one shorter than the letters it
              // replaced, n - 5 in all. n has to be at least 7, or index 4 would hit the closing
              // quote or lie beyond it.
              std::string text = jsonArrayOfSize(n);
              text[2] = '\'';  // one quote and one backslash to escape
              text[3] = '\\';
              text[4] = '\\';
              call.answer(BridgeAnswer::error(Json::parse(text)));
            },
            Required<std::size_t>{"size"})
        .sync(
            "stream",
            [](CommandContext&, Invocation& call, Channel channel, Json sizes) {
              // Any kind other than "json" is sent as bytes. The result of each send is ignored,
              // so a refused payload neither stops the loop nor shows in the answer.
              for (const auto& item : sizes) {
                const auto size = item["size"].get<std::size_t>();
                if (item["kind"] == "json") {
                  (void)channel.send(ChannelPayload::jsonText(jsonArrayOfSize(size)));
                } else {
                  (void)channel.send(ChannelPayload::bytes(Bytes(size, 7)));
                }
              }
              call.resolve(nullptr);
            },
            Required<Channel>{"onEvent"}, Required<Json>{"sizes"})
        .async("async_echo",
               [this](CommandContext&, Invocation& call) {
                 // Kept so that a test can compare it with its own thread. The handler writes
                 // through `this`, so the fixture has to be alive while it can still run.
                 handlerThread = std::this_thread::get_id();
                 call.answer(echo(call));
               })
        .sync("drop", [](CommandContext&, Invocation&) {})
        .async("async_drop", [](CommandContext&, Invocation&) {})
        .sync("throws",
              [](CommandContext&, Invocation&) -> void { throw std::runtime_error("it broke"); });
    // Some commands above return without answering or leave by an exception; send() still expects
    // one answer for them, which then has to come from the bridge. EXPECT is used because
    // GoogleTest's ASSERT macros return from the function and cannot stand in a constructor.
    EXPECT_TRUE(bridge->registerModule(std::move(test)));
  }

  // Opens the session of a web view with that label (window and web view alike).
  std::shared_ptr<Session> openSession(const std::string& label,
                                       const std::shared_ptr<FakeWebView>& view) {
    auto opened = bridge->openSession(SessionLabels{shell::Label{label}, shell::Label{label}}, {});
    opened->attach(view);
    // Announcing the document is what lets channels send to it; a channel for a document the
    // session was not told about is refused.
    opened->documentCreated(view->document());
    return opened;
  }

  // Gives the payload back in the form in which it came. Bytes are tried first, and a call without
  // bytes is taken to hold JSON.
  static BridgeAnswer echo(const Invocation& call) {
    if (const auto* bytes = call.bytes()) return BridgeAnswer::bytes(*bytes);
    return BridgeAnswer::json(*call.json());
  }

  // Key, origin and document token are those of "main", whatever label send() is given later. To
  // send something else, change the returned request before handing it over.
  shell::ProtocolRequest request(std::string_view command, std::string body = "{}") {
    return protocolRequest(command, body,
                           {kKey, kLocalOrigin, selvaro::testing::documentOf("main").token});
  }

  // Hands the request to the bridge and returns the one answer it produced.
  shell::ProtocolResponse send(shell::ProtocolRequest r, std::string_view label = "main") {
    // The responder records all answers rather than the last one, so that a second answer to the
    // same call shows up in the count.
    auto responder = std::make_shared<RecordingResponder>();
    bridge->handleProtocolRequest(shell::Label{std::string(label)}, std::move(r), responder);
    main.drain();
    EXPECT_EQ(responder->count(), 1u) << "every call but a wrong-key one is answered once";
    // The EXPECT above does not end the function, so an unanswered call has to be caught before
    // front() is used.
    if (responder->responses.empty()) return {};
    return responder->responses.front();
  }
  shell::ProtocolResponse call(std::string_view command, std::string body = "{}") {
    return send(request(command, std::move(body)));
  }

  // The error text of an error answer, or a marker when the answer was not an error.
  std::string errorOf(const shell::ProtocolResponse& response) {
    // The header decides whether this is an error, not the body. The body then has to be a JSON
    // string; the error of "error_of_size" is an array, so its text is read with bodyText()
    // instead.
    if (header(response, "Bridge-Response") != "error")
      return "<not an error: " + bodyText(response) + ">";
    return Json::parse(bodyText(response)).get<std::string>();
  }

  // Declared first because `windows` is built from it, and because members are destroyed in
  // reverse order: it outlives the bridge, session and web view that were given it.
  FakeMainThread main;
  FakeTaskRunner tasks;
  selvaro::testing::FakeWindows windows{main};
  selvaro::testing::FakeTray tray;
  selvaro::testing::FakeDesktop desktop;
  selvaro::testing::FakeAppearance appearance;
  selvaro::testing::FakeMenus menus;
  std::shared_ptr<FakeWebView> webview;
  std::shared_ptr<FakeAccess> access;
  std::shared_ptr<Bridge> bridge;
  std::shared_ptr<Session> session;
  std::thread::id handlerThread;
};

}  // namespace selvaro::bridge::testing
