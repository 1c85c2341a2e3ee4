/*
 * Checks how channel messages reach a page. A small payload is written into the script that the
 * web view evaluates, while a large one is stored in the session under a data id and the script
 * tells the page to fetch it. The fixture tests follow a message from the send through the script
 * to the fetch and then look at what the store still holds; the last two use the store on its own.
 * Stored data belongs to one document and counts against one limit per web view, and it leaves the
 * store when it is fetched, when its document goes or when the session ends.
 */
#include <set>
#include <thread>

#include "bridge/limits.hpp"
#include "unit/bridge/bridge_fixture.hpp"

namespace selvaro::bridge::testing {
namespace {

using ChannelTest = BridgeFixture;
using selvaro::testing::documentOf;

const shell::DocumentId mainDocument = documentOf("main");

// Cuts out the text between the marker and the next quote. A script that carries its message
// inline has no marker and gives an empty id.
std::string dataIdOf(const std::string& fetchScript) {
  const std::string marker = "'Bridge-Channel-Id': '";
  const auto start = fetchScript.find(marker);
  if (start == std::string::npos) return {};
  const auto begin = start + marker.size();
  return fetchScript.substr(begin, fetchScript.find('\'', begin) - begin);
}

// Builds the expected script word for word, with callback 42 fixed to match the channel that the
// first test passes. The id is random, so the caller reads it from the real script first; the
// comparison then checks everything around it.
std::string fetchScript(std::string_view dataId, std::string_view responseForm) {
  return "window.__BRIDGE_INTERNALS__.invoke('plugin:__BRIDGE_CHANNEL__|fetch', null, { headers: "
         "{ 'Bridge-Channel-Id': '" +
         std::string(dataId) +
         "' } }).then((response) => "
         "window.__BRIDGE_INTERNALS__.runCallback(42, " +
         std::string(responseForm) + ")).catch(console.error)";
}

TEST_F(ChannelTest, ThresholdsAndIndexesAcrossBothPaths) {
  // The sizes lie on both sides of each threshold: JSON of 8191 characters goes inline and 8192 is
  // stored, and bytes change over between 1023 and 1024. The small last message shows that the
  // index runs on across both paths.
  const Json sizes = Json::parse(R"([
    {"kind":"json","size":8191}, {"kind":"json","size":8192},
    {"kind":"bytes","size":1023}, {"kind":"bytes","size":1024}, {"kind":"json","size":4}])");
  auto response =
      call("plugin:test|stream", Json({{"onEvent", "__CHANNEL__:+42"}, {"sizes", sizes}}).dump());
  EXPECT_EQ(bodyText(response), "null");

  const auto& s = webview->scripts;
  // Fatal, because the lines below index into the scripts.
  ASSERT_EQ(s.size(), 5u);
  const std::string run = "window.__BRIDGE_INTERNALS__.runCallback(42, ";
  EXPECT_EQ(s[0], run + "{ message: " + jsonArrayOfSize(8191) + ", index: 0 })");
  const std::string jsonId = dataIdOf(s[1]);
  EXPECT_EQ(s[1], fetchScript(jsonId, "{ message: response, index: 1 }"));
  // Inline bytes are written as a JSON array of numbers and turned back into a buffer in the page,
  // so the page receives binary data on either path.
  EXPECT_EQ(s[2], run + "{ message: new Uint8Array(" + bytesAsJsonArray(Bytes(1023, 7)) +
                      ").buffer, index: 2 })");
  const std::string bytesId = dataIdOf(s[3]);
  EXPECT_EQ(s[3], fetchScript(bytesId, "{ message: response, index: 3 }"));
  EXPECT_EQ(s[4], run + "{ message: [\"\"], index: 4 })");
  EXPECT_NE(jsonId, bytesId);

  // Without an id the header is left out altogether, which is a separate case from a header with a
  // malformed value.
  auto fetch = [&](std::optional<std::string> id) {
    auto r = request("plugin:__BRIDGE_CHANNEL__|fetch", "null");
    if (id) r.headers.set("Bridge-Channel-Id", *id);
    return send(std::move(r));
  };
  auto json = fetch(jsonId);
  EXPECT_EQ(header(json, "Bridge-Response"), "ok");
  EXPECT_EQ(header(json, "Content-Type"), "application/json");
  EXPECT_EQ(bodyText(json), jsonArrayOfSize(8192));
  // A data id is told only to the document it is for: 128 random bits, never a count.
  EXPECT_TRUE(isChannelDataId(jsonId)) << jsonId;
  // The added "+" spoils the form of the id, so the request is refused before any lookup and the
  // payload stays: the next fetch still gets it.
  EXPECT_EQ(errorOf(fetch("+" + bytesId)), "missing channel id header");
  auto bytes = fetch(bytesId);
  EXPECT_EQ(header(bytes, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(bytes.body, Bytes(1024, 7));

  // The first fetch took the payload out, so the same id finds nothing now.
  EXPECT_EQ(errorOf(fetch(jsonId)), "data not found");
  // 32 zeros have the form of an id, so this one reaches the store and is merely not found. The
  // shorter and misshapen values below are treated like a missing header.
  EXPECT_EQ(errorOf(fetch(std::string(32, '0'))), "data not found");
  EXPECT_EQ(errorOf(fetch(std::nullopt)), "missing channel id header");
  EXPECT_EQ(errorOf(fetch("7")), "missing channel id header");
  EXPECT_EQ(errorOf(fetch("abc")), "missing channel id header");
  EXPECT_EQ(errorOf(fetch("-1")), "missing channel id header");
  EXPECT_EQ(session->channelData().size(), 0u);
}

TEST_F(ChannelTest, CopiesShareTheCounterAndSendsFromOtherThreadsArriveOnTheMainThread) {
  // The two objects share one counter: the copy sends first and gets index 0, and the original
  // goes on with 1.
  Channel channel = Channel::pageCreated(9, session, mainDocument);
  Channel copy = channel;
  std::thread sender([&] {
    EXPECT_TRUE(copy.sendJson(1));
    EXPECT_TRUE(channel.sendJson(2));
  });
  // Joining first makes sure that both sends are finished, so an empty script list means that they
  // were queued and not that they are still to come.
  sender.join();
  EXPECT_TRUE(webview->scripts.empty()) << "evaluated only once the main thread runs";
  main.drain();
  EXPECT_EQ(webview->scripts,
            (std::vector<std::string>{
                "window.__BRIDGE_INTERNALS__.runCallback(9, { message: 1, index: 0 })",
                "window.__BRIDGE_INTERNALS__.runCallback(9, { message: 2, index: 1 })"}));
}

TEST_F(ChannelTest, SendingToAGonePageFailsAndLeavesNothingStored) {
  Channel channel = Channel::pageCreated(9, session, mainDocument);
  // Gives up the test's own reference, after which the session can no longer reach the view.
  webview.reset();
  // 5000 bytes are over the inline threshold, so this payload would go through the store; the size
  // check below shows that the failed send left nothing behind.
  auto sent = channel.send(ChannelPayload::bytes(Bytes(5000, 1)));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "failed to acquire webview reference");
  EXPECT_EQ(session->channelData().size(), 0u);
}

TEST_F(ChannelTest, PayloadsStoredForOneWebViewCannotBeFetchedFromAnother) {
  auto otherView = std::make_shared<FakeWebView>("other", main, std::string(kLocalOrigin) + "/");
  auto other = openSession("other", otherView);
  ASSERT_TRUE(
      Channel::pageCreated(9, session, mainDocument).send(ChannelPayload::bytes(Bytes(2000, 3))));
  ASSERT_EQ(session->channelData().size(), 1u);
  main.drain();
  const std::string id = dataIdOf(webview->scripts.back());

  auto fetch = [&](std::string_view label) {
    auto r = request("plugin:__BRIDGE_CHANNEL__|fetch", "null");
    r.headers.set("Bridge-Channel-Id", id);
    return send(std::move(r), label);
  };
  // Another web view, even one guessing the id, gets nothing and takes nothing.
  EXPECT_EQ(errorOf(fetch("other")), "data not found");
  // A refused fetch must not use up the payload, or another view could make the rightful page lose
  // its message.
  EXPECT_EQ(session->channelData().size(), 1u);
  EXPECT_EQ(fetch("main").body, Bytes(2000, 3));

  // A web view that goes takes what was stored for it along.
  ASSERT_TRUE(Channel::pageCreated(9, other, documentOf("other"))
                  .send(ChannelPayload::bytes(Bytes(2000, 4))));
  EXPECT_EQ(other->channelData().size(), 1u);
  // The test keeps its own pointer to the session, so it can still be asked about its state after
  // the bridge has ended it.
  bridge->endSession(shell::Label{"other"});
  EXPECT_TRUE(other->ended());
  EXPECT_EQ(other->channelData().size(), 0u);
  // The web view object is still alive here; it is the ended session that makes the send fail.
  EXPECT_FALSE(Channel::pageCreated(9, other, documentOf("other")).sendJson(1));
}

TEST_F(ChannelTest, WhatWasSentToADocumentGoesWithItAndNeverReachesAnother) {
  // A frame of the same web view: its own document, its own origin.
  const shell::DocumentId frame{"a-frame"};
  session->documentCreated({frame, "https://widget.example.test", false});
  ASSERT_TRUE(Channel::pageCreated(5, session, frame).send(ChannelPayload::bytes(Bytes(2000, 1))));
  ASSERT_TRUE(Channel::pageCreated(6, session, mainDocument).sendJson(1));
  main.drain();
  // One entry for each evaluated script, in order, naming the document it was meant for.
  ASSERT_EQ(webview->documents, (std::vector<shell::DocumentId>{frame, mainDocument}));
  // The frame's 2000 bytes were stored, while the small JSON for the main document went inline and
  // holds nothing.
  EXPECT_EQ(session->channelData().size(), 1u);

  session->documentGone(frame);
  EXPECT_EQ(session->channelData().size(), 0u) << "nobody is left to fetch it";
  const auto refused = Channel::pageCreated(5, session, frame).sendJson(2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kUnknownDocument);
  // A document the web process never announced is no better.
  EXPECT_FALSE(Channel::pageCreated(5, session, shell::DocumentId{"made-up"}).sendJson(3));

  // A new main document: every document of the old one is gone.
  ASSERT_TRUE(
      Channel::pageCreated(6, session, mainDocument).send(ChannelPayload::bytes(Bytes(2000, 2))));
  session->mainDocumentCommitted();
  EXPECT_EQ(session->channelData().size(), 0u);
  // The old document id is refused after the commit although it was valid just before; a new
  // document has to be announced before channels can reach it.
  EXPECT_FALSE(Channel::pageCreated(6, session, mainDocument).sendJson(4));
}

TEST_F(ChannelTest, AWebViewHoldsChannelDataUpToItsLimitAndARefusedMessageSpendsNoIndex) {
  Channel channel = Channel::pageCreated(9, session, mainDocument);
  // A payload of exactly the limit still fits, which leaves no room for the 2000 bytes that
  // follow.
  ASSERT_TRUE(channel.send(ChannelPayload::bytes(Bytes(limits::kChannelDataBytes, 7))));
  const auto refused = channel.send(ChannelPayload::bytes(Bytes(2000, 1)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "channel data of this web view is over its limit of 268435456 bytes");
  EXPECT_EQ(session->channelData().size(), 1u);
  // Inline messages hold nothing and still go; the page waits for no index that never comes.
  ASSERT_TRUE(channel.sendJson(1));
  main.drain();
  ASSERT_EQ(webview->scripts.size(), 2u);
  EXPECT_EQ(webview->scripts[1],
            "window.__BRIDGE_INTERNALS__.runCallback(9, { message: 1, index: 1 })");

  // Once the page fetched what was held, there is room again.
  ASSERT_TRUE(session->channelData().take(dataIdOf(webview->scripts[0])));
  EXPECT_TRUE(channel.send(ChannelPayload::bytes(Bytes(2000, 1))));
}

TEST(ChannelDataStoreTest, HoldsPayloadBytesUpToItsCapacityAndEveryWayOutGivesThemBack) {
  ChannelDataStore store(100);
  const shell::DocumentId page{"page"};
  const shell::DocumentId frame{"frame"};
  const auto bytes = [&](std::size_t size, const shell::DocumentId& document) {
    return store.insert(ChannelPayload::bytes(Bytes(size, 1)), document);
  };
  const auto first = bytes(60, page);
  ASSERT_TRUE(first);
  // JSON counts by the length of its text.
  ASSERT_TRUE(store.insert(ChannelPayload::jsonText(std::string(40, '1')), frame));
  EXPECT_EQ(store.bytes(), 100u);
  // With 60 + 40 bytes held the store is exactly full, so a single byte is refused just as 100
  // are: the total counts, not the size of one payload.
  for (std::size_t size : {1u, 100u}) {
    const auto refused = bytes(size, page);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "channel data of this web view is over its limit of 100 bytes");
  }
  // The refused inserts left no entry behind.
  EXPECT_EQ(store.size(), 2u);

  // Taking the first payload gives back its 60 bytes and leaves the 40 of JSON; the next insert of
  // 60 fills the store again.
  ASSERT_TRUE(store.take(*first));
  EXPECT_EQ(store.bytes(), 40u);
  ASSERT_TRUE(bytes(60, page));
  EXPECT_FALSE(bytes(1, frame));
  // Frees the frame's 40 bytes and leaves the 60 that belong to the other document.
  store.dropDocument(frame);
  EXPECT_EQ(store.bytes(), 60u);
  ASSERT_TRUE(bytes(40, frame));
  EXPECT_FALSE(bytes(1, frame));
  store.clear();
  EXPECT_EQ(store.bytes(), 0u);
  // Room for the whole capacity in one payload shows that clear() reset the byte count along with
  // the entries.
  EXPECT_TRUE(bytes(100, page));
}

TEST(ChannelDataStoreTest, DataIdsAreRandomAndEachIsTakenOnce) {
  ChannelDataStore store;
  std::set<std::string> ids;
  for (int i = 0; i < 500; ++i) {
    auto id = store.insert(ChannelPayload::jsonText("1"), shell::DocumentId{"d"});
    ASSERT_TRUE(id);
    ASSERT_TRUE(isChannelDataId(*id)) << *id;
    ids.insert(*id);
  }
  // A set keeps equal ids once, so 500 entries mean that no two inserts got the same id.
  EXPECT_EQ(ids.size(), 500u);
  for (const auto& id : ids) {
    ASSERT_TRUE(store.take(id));
    ASSERT_FALSE(store.take(id));
  }
}

}  // namespace
}  // namespace selvaro::bridge::testing
