/*
 * Checks how a launcher's activation token travels: from the environment of a start, through the
 * platform data that a second start sends to the running instance, and back out again. Text
 * becomes a token only if it passes the same check in the environment and in a message, and text
 * that fails it reads as an empty token. The environment cases change variables of the whole test
 * process, so each case sets or clears both before the call it tests.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/gtk/display_server.hpp"
#include "platform/gtk/instance/single_instance.hpp"

namespace selvaro::platform::gtk {
namespace {

using shell::ActivationToken;

// The explicit count in the nul case keeps all five characters. Without it the string would end at
// "nul", which is printable ASCII of a good length and would be accepted.
TEST(ActivationToken, IsPrintableAsciiOfABoundedLength) {
  const struct {
    std::string text;
    bool token;
  } cases[] = {
      {"launcher-1/123-0-host_TIME456", true},
      {"0fa2c1d4-5e6f", true},
      {std::string(ActivationToken::kMaxLength, 'a'), true},
      {"", false},
      {std::string(ActivationToken::kMaxLength + 1, 'a'), false},
      {"with space", false},
      {"new\nline", false},
      {"caf\xc3\xa9", false},
      {std::string("nul\0x", 5), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const auto token = ActivationToken::from(c.text);
    EXPECT_EQ(token.has_value(), c.token);
    // A refused text must give no value at all rather than a shortened or cleaned one, so the
    // fallback is an empty token.
    EXPECT_EQ(token.value_or(ActivationToken{}).text, c.token ? c.text : "");
  }
}

// The launcher's token as a start takes it from its environment before GTK reads it.
TEST(LaunchActivation, AWaylandTokenWinsAndLeavesTheEnvironmentWithGtkHandedAStartupId) {
  const struct {
    const char* name;
    std::optional<std::string> wayland;
    std::optional<std::string> startupId;
    std::string taken;
    std::optional<std::string> startupIdAfter;  // what GTK will find
  } cases[] = {
      {"nothing", std::nullopt, std::nullopt, "", std::nullopt},
      {"wayland only", "wl-1", std::nullopt, "wl-1", "wl-1"},
      {"x11 only", std::nullopt, "x-1_TIME5", "x-1_TIME5", "x-1_TIME5"},
      {"both", "wl-2", "x-2", "wl-2", "x-2"},
      {"empty wayland", "", "x-3", "x-3", "x-3"},
      {"unusable wayland", "not a token", "x-4", "x-4", "x-4"},
      {"unusable both", "not a token", "no\ttoken", "", "no\ttoken"},
      {"wayland, empty startup id", "wl-5", "", "wl-5", "wl-5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An absent variable and an empty one are different cases: nullopt unsets it, "" sets it to an
    // empty string. Doing both variables in each round also wipes what the previous case left.
    for (const auto& [variable, value] : {std::pair{kWaylandTokenVariable, c.wayland},
                                          std::pair{kStartupIdVariable, c.startupId}}) {
      if (value) {
        g_setenv(variable, value->c_str(), TRUE);
      } else {
        g_unsetenv(variable);
      }
    }
    EXPECT_EQ(takeLaunchActivation().text, c.taken);
    EXPECT_EQ(g_getenv(kWaylandTokenVariable), nullptr) << "a used token is not inherited";
    const char* after = g_getenv(kStartupIdVariable);
    // A null pointer means GTK finds nothing. With "wl-1" alone the token is copied here, with
    // "wl-2" and "x-2" the launcher's own id stays, and an unusable "no\ttoken" is left as it was.
    EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, c.startupIdAfter);
  }
  g_unsetenv(kStartupIdVariable);
}

// What a second start sends in Show and what the running instance reads from it, including
// what any other program on the bus might send instead.
TEST(ShowPlatformData, CarriesTheTokenUnderBothNamesAndOnlyATokenIsTakenBack) {
  auto roundTrip = [](const ActivationToken& token) {
    // A new GVariant may carry a floating reference; sinking it makes this lambda the owner, so
    // the single unref below is the matching release.
    GVariant* data = g_variant_ref_sink(showPlatformData(token));
    const auto back = activationFromPlatformData(data);
    g_variant_unref(data);
    return back;
  };
  EXPECT_EQ(roundTrip({"wl-1"}).text, "wl-1");
  EXPECT_TRUE(roundTrip({}).empty());

  GVariant* sent = g_variant_ref_sink(showPlatformData({"wl-1"}));
  gchar* text = g_variant_print(sent, FALSE);
  EXPECT_STREQ(text, "{'activation-token': <'wl-1'>, 'desktop-startup-id': <'wl-1'>}");
  g_free(text);
  g_variant_unref(sent);

  const struct {
    const char* data;
    std::string taken;
  } received[] = {
      {"@a{sv} {}", ""},
      {"{'desktop-startup-id': <'x-1'>}", "x-1"},
      {"{'activation-token': <'wl-2'>, 'desktop-startup-id': <'x-2'>}", "wl-2"},
      {"{'activation-token': <'not a token'>, 'desktop-startup-id': <'x-3'>}", "x-3"},
      {"{'activation-token': <42>}", ""},
      {"{'activation-token': <@as ['wl-4']>}", ""},
      {"{'other': <'wl-5'>}", ""},
  };
  for (const auto& r : received) {
    SCOPED_TRACE(r.data);
    // The text form needs the @a{sv} prefix only for the empty dictionary, which has no entry to
    // take a type from. The 42 and the string array are valid variants of the wrong type and must
    // read as no token.
    GVariant* data = g_variant_ref_sink(g_variant_new_parsed(r.data));
    EXPECT_EQ(activationFromPlatformData(data).text, r.taken);
    g_variant_unref(data);
  }
  GVariant* notADictionary = g_variant_ref_sink(g_variant_new_string("wl-6"));
  EXPECT_TRUE(activationFromPlatformData(notADictionary).empty());
  g_variant_unref(notADictionary);
}

}  // namespace
}  // namespace selvaro::platform::gtk
