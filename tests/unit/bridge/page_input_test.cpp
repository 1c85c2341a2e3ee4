// Page input read with bounds: the JSON reader, the look at a host-channel text's key, and the
// lane that keeps a web view's calls in order while large input is read elsewhere.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "bridge/call_lane.hpp"
#include "bridge/limits.hpp"
#include "bridge/page_json.hpp"
#include "unit/bridge/fakes.hpp"

namespace selvaro::bridge::testing {
namespace {

std::string nested(std::size_t depth, char open, char close, const std::string& inner = "1") {
  return std::string(depth, open) + inner + std::string(depth, close);
}

// The bounded reader means what the library's own ordered reading means, errors included.
TEST(PageJson, ReadsWhatTheLibraryReads) {
  std::string manyMembers = "{";
  for (int i = 0; i < 1000; ++i) {
    // Every tenth name repeats an earlier one: the later value, at the first one's place.
    const int name = i % 10 == 9 ? i / 2 : i;
    manyMembers +=
        (i ? "," : "") + std::string("\"k") + std::to_string(name) + "\":" + std::to_string(i);
  }
  manyMembers += "}";
  const std::vector<std::string> texts = {
      R"({"b":1,"a":[true,false,null],"c":{"x":"é\u00e9\ud83d\ude00","y":-1.5e3}})",
      R"({"a":1,"b":2,"a":3})",
      R"({"a":{"x":1},"b":2,"a":{"y":2}})",
      R"([1,{"a":[]},"s",18446744073709551615,-9223372036854775808,1e400])",
      "  42 ",
      R"("text")",
      manyMembers,
      "",
      "{",
      R"({"a":1,})",
      "[1] 2",
      "nul",
      R"({"a":"\x"})",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    std::string expectedError;
    Json expected;
    try {
      expected = Json::parse(text);
    } catch (const Json::exception& e) {
      expectedError = e.what();
    }
    const auto read = parsePageJson(text);
    if (expectedError.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_EQ(read->dump(), expected.dump());
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().message, expectedError);
    }
  }
}

TEST(PageJson, NestingIsRefusedPastTheLimitWhileReading) {
  const std::size_t limit = limits::kJsonDepth;
  EXPECT_TRUE(parsePageJson(nested(limit, '[', ']')).has_value());
  EXPECT_TRUE(parsePageJson(nested(limit - 1, '[', ']', R"({"a":1})")).has_value());
  const std::string refusal = "JSON nested deeper than 128 levels is not accepted";
  for (const auto& text : {nested(limit + 1, '[', ']'), nested(limit, '[', ']', "{}"),
                           // Deeper than any stack would take, had anything recursed on it.
                           nested(1'000'000, '[', ']'), std::string(500'000, '[')}) {
    const auto read = parsePageJson(text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, refusal);
  }
  std::string objects;
  for (std::size_t i = 0; i <= limit; ++i) objects += R"({"a":)";
  objects += "1" + std::string(limit + 1, '}');
  EXPECT_EQ(parsePageJson(objects).error().message, refusal);
}

TEST(FallbackHeadTest, FindsTheKeyAndIdsAtTheTopLevelOnly) {
  struct Case {
    std::string text;
    FallbackHead::Key key;
    std::string invokeKey;
    std::optional<std::uint32_t> callback;
    std::optional<std::uint32_t> error;
    bool syntaxError;
  };
  using K = FallbackHead::Key;
  const std::vector<Case> cases = {
      // The send script's form: read up to the error id and no further, so what follows (here
      // broken on purpose) is never looked at.
      {R"({"__BRIDGE_INVOKE_KEY__":"k","cmd":"c","callback":1,"error":2,"payload":[[[ broken)",
       K::Text, "k", 1, 2, false},
      {R"({"cmd":"c","payload":{"callback":7,"__BRIDGE_INVOKE_KEY__":"inner"},"callback":1,)"
       R"("error":2,"__BRIDGE_INVOKE_KEY__":"k"})",
       K::Text, "k", 1, 2, false},
      {R"({"callback":1,"error":2})", K::Absent, "", 1, 2, false},
      {R"({"__BRIDGE_INVOKE_KEY__":7,"callback":1,"error":2})", K::NotText, "", 1, 2, false},
      {R"({"__BRIDGE_INVOKE_KEY__":["k"],"callback":1,"error":2})", K::NotText, "", 1, 2, false},
      // The first of repeated members; ids out of range or not whole are not ids.
      {R"({"__BRIDGE_INVOKE_KEY__":"a","__BRIDGE_INVOKE_KEY__":"b","callback":-1,)"
       R"("error":4294967296})",
       K::Text, "a", std::nullopt, std::nullopt, false},
      {R"({"callback":1.5,"error":4294967295,"__BRIDGE_INVOKE_KEY__":"k"})", K::Text, "k",
       std::nullopt, 4294967295u, false},
      {"not json", K::Absent, "", std::nullopt, std::nullopt, true},
      {R"(["__BRIDGE_INVOKE_KEY__","k"])", K::Absent, "", std::nullopt, std::nullopt, false},
      {R"({"__BRIDGE_INVOKE_KEY__":"k","callback":1)", K::Text, "k", 1, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const FallbackHead head = skimFallbackHead(c.text);
    EXPECT_EQ(head.key, c.key);
    EXPECT_EQ(head.invokeKey, c.invokeKey);
    EXPECT_EQ(head.callback, c.callback);
    EXPECT_EQ(head.error, c.error);
    EXPECT_EQ(head.syntaxError.has_value(), c.syntaxError);
  }
}

// A large input read elsewhere holds back the calls that came after it, small ones included;
// once nothing waits, a small one goes on at once.
TEST(CallLaneTest, CallsGoOnInTheOrderTheyArrived) {
  FakeMainThread main;
  shell::ThreadPool reader(1);
  CallLane lane;
  auto owner = std::make_shared<int>(0);
  std::vector<std::string> order;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();

  lane.submit(
      owner, limits::kInlineReadBytes + 1,
      [&order, released]() -> CallLane::Continue {
        released.wait();  // a long read
        return [&order] { order.push_back("large"); };
      },
      main, reader);
  lane.submit(
      owner, 10,
      [&order]() -> CallLane::Continue { return [&order] { order.push_back("small after it"); }; },
      main, reader);
  main.drain();
  EXPECT_TRUE(order.empty()) << "nothing may overtake the large call";

  release.set_value();
  ASSERT_TRUE(main.runUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"large", "small after it"}));

  lane.submit(
      owner, 10,
      [&order]() -> CallLane::Continue {
        return [&order] { order.push_back("small, nothing waiting"); };
      },
      main, reader);
  EXPECT_EQ(order.back(), "small, nothing waiting");
}

TEST(CallLaneTest, CallsAndBytesInFlightAreBounded) {
  CallLane lane;
  std::vector<CallTicketPtr> held;
  for (std::size_t i = 0; i < limits::kCallsInFlight; ++i) {
    auto ticket = lane.admit(1);
    ASSERT_TRUE(ticket.has_value()) << i;
    held.push_back(*ticket);
  }
  auto refused = lane.admit(1);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "too many calls of this page are in flight (limit 1024)");
  EXPECT_EQ(lane.callsInFlight(), limits::kCallsInFlight) << "a refusal holds nothing";
  held.pop_back();  // an answered call makes room
  EXPECT_TRUE(lane.admit(1).has_value());

  held.clear();
  auto big = lane.admit(limits::kBytesInFlight);
  ASSERT_TRUE(big.has_value());
  auto more = lane.admit(1);
  ASSERT_FALSE(more.has_value());
  EXPECT_EQ(more.error().message,
            "too much data of this page's calls is in flight (limit 268435456 bytes)");
  big->reset();
  EXPECT_TRUE(lane.admit(1).has_value());
}

}  // namespace
}  // namespace selvaro::bridge::testing
