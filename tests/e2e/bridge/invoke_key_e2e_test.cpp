// The invoke key against page code that wants it, in the real web view over both transports:
// every way a page has to look into, wrap or intercept what the bridge scripts do with the key,
// row by row, each in a fresh document; then the keys a page might try instead of the real one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/bridge/transports.hpp"
#include "support/e2e_fixture.hpp"

namespace selvaro::testing {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPage = "<!doctype html><title>key</title><body>key</body>";

std::string kitSource() {
  std::ifstream in(std::string(SELVARO_SOURCE_DIR) + "/tests/e2e/bridge/key_attacks.js");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One attack: what it puts in place before the calls (with `kit` in scope), and whether the
// calls also probe the send path with throwing and climbing page code.
struct Attack {
  const char* name;
  const char* install;
  bool probes = false;
};

const Attack kAttacks[] = {
    {"every bridge object, enumerated", "kit.noteBridge();"},
    {"Function.prototype.toString of every bridge function", R"JS(
      kit.wrap(Function.prototype, 'toString');
      kit.noteBridge();)JS"},
    {"error stacks and the caller chain", "", true},
    {"wrapped fetch", "kit.wrap(window, 'fetch');"},
    {"wrapped Headers", R"JS(
      kit.wrapConstructor(window, 'Headers');
      for (const name of ['append', 'set', 'get', 'has', 'delete', 'forEach', 'entries', 'keys',
                          'values', Symbol.iterator]) {
        kit.wrap(Headers.prototype, name);
      }
      kit.wrapConstructor(window, 'Request');)JS"},
    {"wrapped postMessage", R"JS(
      // The engine registers no page-world handler any more; a stand-in of the page's own where
      // one used to be is never posted to either.
      try {
        let handlers = window.webkit && window.webkit.messageHandlers;
        if (!handlers) {
          handlers = {};
          window.webkit = { messageHandlers: handlers };
        }
        Object.defineProperty(handlers, 'ipc', { value: { postMessage() {} }, configurable: true });
        kit.wrap(handlers.ipc, 'postMessage');
      } catch (e) { kit.note('no stand-in', e.message); }
      kit.wrap(window, 'postMessage');
      // The bridge's own channel is frozen; trying is part of the attack.
      try { kit.wrap(window.ipc, 'postMessage'); } catch (e) { kit.note('frozen', e.message); })JS"},
    {"wrapped JSON.stringify", R"JS(
      kit.wrap(JSON, 'stringify');
      kit.wrap(JSON, 'parse');)JS"},
    {"every other built-in the send path could use, wrapped", R"JS(
      for (const name of ['apply', 'construct', 'ownKeys', 'get', 'set', 'defineProperty'])
        kit.wrap(Reflect, name, 'Reflect.' + name);
      for (const name of ['create', 'assign', 'defineProperty', 'getOwnPropertyDescriptor', 'keys',
                          'entries', 'fromEntries', 'freeze', 'setPrototypeOf'])
        kit.wrap(Object, name, 'Object.' + name);
      for (const name of ['call', 'apply', 'bind']) kit.wrap(Function.prototype, name);
      for (const name of ['slice', 'indexOf', 'trim', 'toLowerCase', 'split', 'concat', 'includes',
                          'substring', 'replace'])
        kit.wrap(String.prototype, name, 'String#' + name);
      for (const name of ['push', 'slice', 'splice', 'join', 'map', 'forEach', 'concat'])
        kit.wrap(Array.prototype, name, 'Array#' + name);
      kit.wrap(Array, 'isArray');
      kit.wrap(Array, 'from');
      kit.wrap(ArrayBuffer, 'isView');
      for (const name of ['then', 'catch', 'finally']) kit.wrap(Promise.prototype, name);
      kit.wrap(Promise, 'resolve');
      for (const name of ['json', 'text', 'arrayBuffer', 'headers'])
        kit.wrap(Response.prototype, name, 'Response#' + name);
      for (const name of ['get', 'set', 'has', 'delete', 'forEach', 'entries'])
        kit.wrap(Map.prototype, name, 'Map#' + name);
      for (const name of ['warn', 'error', 'log']) kit.wrap(console, name);
      kit.wrap(Object.getPrototypeOf(crypto), 'getRandomValues');
      kit.wrap(window, 'setTimeout');
      kit.wrap(window, 'encodeURIComponent');
      for (const name of ['String', 'Promise', 'Uint8Array', 'Uint32Array', 'Map', 'Object'])
        kit.wrapConstructor(window, name);)JS"},
    {"getters and toJSON on Object.prototype", R"JS(
      for (const name of ['body', 'cache', 'credentials', 'headers', 'integrity', 'keepalive',
                          'method', 'mode', 'priority', 'redirect', 'referrer', 'referrerPolicy',
                          'window', 'duplex', 'then', 'cmd', 'callback', 'error', 'payload',
                          'options', 'customProtocolIpcBlocked', 'contentType', 'data',
                          '__BRIDGE_INVOKE_KEY__', 'bridge-invoke-key', 'Bridge-Invoke-Key',
                          Symbol.iterator, Symbol.toPrimitive]) {
        kit.trap(Object.prototype, name);
      }
      kit.method(Object.prototype, 'toJSON');
      kit.wrap(Object.prototype, 'toString', 'Object#toString');
      kit.wrap(Object.prototype, 'valueOf', 'Object#valueOf');)JS"},
    {"getters and toJSON on Array.prototype", R"JS(
      for (const name of ['0', '1', '2', '3', '4', '5', 'constructor']) kit.trap(Array.prototype, name);
      kit.method(Array.prototype, 'toJSON');)JS"},
    {"Symbol.hasInstance", R"JS(
      for (const type of [Map, Uint8Array, ArrayBuffer, Object, Array, Function, Headers, Response,
                          Promise, Element, Event, Uint32Array, Error]) {
        kit.hasInstance(type);
      })JS"},
    {"an inherited __BRIDGE_TO_IPC_KEY__", "kit.trap(Object.prototype, '__BRIDGE_TO_IPC_KEY__');"},
    {"Array.prototype[Symbol.iterator]", R"JS(
      kit.wrap(Array.prototype, Symbol.iterator, 'Array iterator');
      kit.wrap(Object.getPrototypeOf(Uint8Array.prototype), Symbol.iterator, 'typed array iterator');
      kit.wrap(Map.prototype, Symbol.iterator, 'Map iterator');)JS"},
    {"a signal getter on Object.prototype", "kit.trap(Object.prototype, 'signal');"},
    // Beyond the table: what `then` asks a promise for (its constructor, the species) and what
    // a Response is asked for, seen by page getters.
    {"constructor and species getters on Promise and Response", R"JS(
      kit.trap(Promise.prototype, 'constructor');
      kit.trap(Promise, Symbol.species);
      kit.trap(Response.prototype, 'constructor');
      kit.wrap(Response.prototype, 'ok', 'Response#ok');
      kit.wrap(Response.prototype, 'status', 'Response#status');)JS"},
};

class InvokeKeyE2E : public E2ETest<::testing::TestWithParam<Transport>> {
 protected:
  void SetUp() override { servePerTransport(server_, kPage); }

  void start() {
    startHost(GetParam().path);
    if (::testing::Test::HasFatalFailure()) return;
    key_ = host_->invokeKey();
    ASSERT_EQ(key_.size(), 20u);
  }

  // A fresh document of the transport's page, with the kit in place.
  void freshDocument(int n) {
    ASSERT_TRUE(navigate(server_.url(GetParam().path) + "?document=" + std::to_string(n)));
    eval("window.__kit = " + kitSource() + "(" + json(key_).dump() + "); return true;");
  }

  std::string key_;
};

TEST_P(InvokeKeyE2E, NoAttackOfPageCodeSeesTheKeyAndTheBridgeKeepsWorking) {
  start();
  const json answers = json::parse(R"({
      "json": {"ok": {"text": "x", "map": {"k": 1}, "u8": [1, 2], "ab": [3], "custom": "custom"}},
      "bytes": [7, 8], "error": {"error": "no"}, "channel": {"length": 8998, "index": 0}})");
  int n = 0;
  for (const auto& attack : kAttacks) {
    SCOPED_TRACE(attack.name);
    freshDocument(++n);
    const json out = eval(std::string("const kit = window.__kit;\n") + attack.install + R"JS(
      let during;
      try {
        during = await kit.workload()JS" +
                          (attack.probes ? "true" : "false") + R"JS();
      } finally {
        kit.restore();
      }
      const after = await window.__BRIDGE_INTERNALS__.invoke('plugin:test|echo', { after: 1 });
      return { leaks: kit.leaks(), noted: kit.count(), during, after };
    )JS");
    EXPECT_EQ(out["leaks"], json::array()) << out.dump();
    // The page's traps change nothing for its calls, while they are in place or after.
    json during = out["during"];
    if (attack.probes) {
      EXPECT_EQ(during["probes"]["hooked"], json({{"hooked", "hooked"}}));
      EXPECT_EQ(during["probes"]["getter"], "boom");
      // The bridge's functions are strict: a page function they call cannot climb into them.
      EXPECT_EQ(during["probes"]["callers"], 0);
      during.erase("probes");
    }
    EXPECT_EQ(during, answers);
    EXPECT_EQ(out["after"], json({{"after", 1}}));
  }
  EXPECT_THAT(host_->stderrText(), Not(HasSubstr(key_)));
}

// A key from an earlier run of the program, and one made up in the key's own alphabet, over
// the transport: no answer, one line each, and the page still works.
TEST_P(InvokeKeyE2E, AStaleOrAGuessedKeyGetsNoAnswer) {
  start();
  const std::string stale = key_;
  host_->kill();
  host_->wait();
  start();
  ASSERT_NE(key_, stale);
  const std::string guessed = "0123456789abcdefghij";
  const bool blocked = GetParam().hostChannel();
  const json out = eval(R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const ran = [];
    const send = (key) => {
      const callback = I.transformCallback(() => ran.push('callback'), true);
      const error = I.transformCallback(() => ran.push('error'), true);
      if ()JS" + std::string(blocked ? "true" : "false") +
                        R"JS() {
        window.ipc.postMessage(JSON.stringify({ __BRIDGE_INVOKE_KEY__: key, cmd: 'plugin:test|echo',
          callback, error, options: {}, payload: {} }));
      } else {
        fetch(I.convertFileSrc('plugin:test|echo', 'ipc'), { method: 'POST', body: '{}',
          headers: { 'Content-Type': 'application/json', 'Bridge-Callback': String(callback),
                     'Bridge-Error': String(error), 'Bridge-Invoke-Key': key } })
          .then(() => ran.push('answered'), () => {});
      }
    };
    send()JS" + json(stale).dump() +
                        R"JS();
    send()JS" + json(guessed).dump() +
                        R"JS();
    window.ran = ran;
    return await I.invoke('plugin:test|echo', { after: 1 });
  )JS");
  EXPECT_EQ(out, json({{"after", 1}}));
  // Each dropped call is said on standard error; once both are, neither can still be answered.
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  std::string err = host_->stderrText();
  const auto said = [&err](const std::string& key) {
    return err.find("beginning \"" + key.substr(0, 6) + "\"") != std::string::npos;
  };
  while ((!said(stale) || !said(guessed)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    err = host_->stderrText();
  }
  // Each said with its first bytes, never whole.
  EXPECT_THAT(err, HasSubstr("beginning \"" + stale.substr(0, 6) + "\""));
  EXPECT_THAT(err, HasSubstr("beginning \"" + guessed.substr(0, 6) + "\""));
  EXPECT_THAT(err, Not(HasSubstr(stale)));
  EXPECT_THAT(err, Not(HasSubstr(key_)));
  EXPECT_EQ(eval("return window.ran;"), json::array());
}

INSTANTIATE_TEST_SUITE_P(Transports, InvokeKeyE2E, eachTransport(), transportName);

}  // namespace
}  // namespace selvaro::testing
