// The `window` and `webview` commands from a local page in the real program: the native window
// really changes, drag regions toggle maximisation, and `theme` follows the desktop's settings
// portal or, without one, GTK's own settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/window_commands/settings_portal.hpp"
#include "support/e2e_fixture.hpp"

namespace selvaro::testing {
namespace {

using nlohmann::json;

// With no body margin and the region fixed at the top left, its 600 × 80 box has its centre at
// (300, 40). Each mousedown on it adds its `detail`, the click count, to `window.presses`: 1 for a
// single press, 2 for the second press of a double click.
constexpr const char* kPage = R"(<!doctype html>
<html><head><title>window commands</title>
<style>body { margin: 0 } #drag { position: fixed; left: 0; top: 0; width: 600px; height: 80px }</style>
</head><body>
<div id="drag" data-bridge-drag-region></div>
<script>
  window.presses = [];
  document.getElementById('drag').addEventListener('mousedown', e => window.presses.push(e.detail));
</script>
</body></html>)";

class WindowCommandsE2E : public E2ETest<> {
 protected:
  // Only registers the page. Each test calls `startHost` itself, because some must first set the
  // environment, write a settings file or start a portal.
  void SetUp() override { server_.page("/", kPage); }

  // {"value": answer} or {"error": text}.
  json invoke(const std::string& command, const json& args = json::object()) {
    // Command and arguments are spliced in as JSON, so quotes in them cannot break the script. A
    // rejected call is caught and comes back as data, which lets a test compare a refusal's exact
    // text.
    return eval("try { return {value: await window.__BRIDGE_INTERNALS__.invoke(" +
                json(command).dump() + ", " + args.dump() +
                ")}; } catch (e) { return {error: e}; }");
  }
  // For commands that must succeed. A refusal fails the test without stopping it and yields null;
  // since null is also a good answer for commands such as `maximize`, the check on "value" is what
  // tells the two apart.
  json value(const std::string& command, const json& args = json::object()) {
    const auto answer = invoke(command, args);
    EXPECT_TRUE(answer.contains("value")) << command << ": " << answer.dump();
    return answer.value("value", json());
  }

  json nativeState() {
    auto state = host_->request({{"op", "window-state"}});
    EXPECT_TRUE(state) << state.error();
    return state.value_or(json());
  }
  // The native state once `done` holds, or the last one read when it never does.
  json waitForState(const std::function<bool(const json&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    json state = nativeState();
    // The state is tested before the first sleep, so one already reached costs no wait. Running
    // out of time is not reported here: callers compare the returned state again.
    while (!done(state) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
      state = nativeState();
    }
    return state;
  }

  // Asks for `theme` until it answers `wanted` (or 10 s have passed); the last answer.
  json themeOnceItIs(const std::string& wanted) {
    // The 200 rounds with 50 ms pauses make up the 10 s. The loop runs inside the page, so the
    // whole wait is a single `eval`.
    return eval(
        "let theme;"
        "for (let i = 0; i < 200; i++) {"
        "  theme = await window.__BRIDGE_INTERNALS__.invoke('plugin:window|theme');"
        "  if (theme === " +
        json(wanted).dump() +
        ") break;"
        "  await new Promise(r => setTimeout(r, 50));"
        "}"
        "return theme;");
  }
};

TEST_F(WindowCommandsE2E, MinimizeAndMaximizeChangeTheRealWindow) {
  startHost();
  EXPECT_EQ(value("plugin:window|is_maximized"), false);
  EXPECT_EQ(value("plugin:window|maximize"), nullptr);
  // A window manager may act after the command has answered, so the native state is polled first
  // and `is_maximized` is asked only once the change is there.
  EXPECT_EQ(waitForState([](const json& s) { return s["maximized"] == true; })["maximized"], true);
  EXPECT_EQ(value("plugin:window|is_maximized"), true);

  EXPECT_EQ(value("plugin:window|minimize"), nullptr);
  EXPECT_EQ(waitForState([](const json& s) { return s["minimized"] == true; })["minimized"], true);
  EXPECT_EQ(value("plugin:window|is_minimized"), true);
}

TEST_F(WindowCommandsE2E, SetTitleRetitlesTheRealWindow) {
  startHost();
  EXPECT_EQ(value("plugin:window|title"), "Selvaro - Belgian Invoicing");
  // The dash and the check mark lie outside ASCII, so the title must survive the script, the
  // command and the native window as Unicode.
  const std::string title = "Quotes — 2024 ✓";
  EXPECT_EQ(value("plugin:window|set_title", {{"title", title}}), nullptr);
  EXPECT_EQ(nativeState()["title"], title);
  EXPECT_EQ(value("plugin:window|title"), title);
  // An explicit label selects the window; the calls above give none and reach the page's own. A
  // label that names no window is an error.
  EXPECT_EQ(invoke("plugin:window|set_title", {{"label", "other"}, {"title", "x"}}),
            json({{"error", "window 'other' not found"}}));
}

class ScaledWindowE2E : public WindowCommandsE2E, public ::testing::WithParamInterface<int> {};

// The native state counts logical pixels and the commands answer in physical ones, so each
// expectation is the native number times the scale: a width of 800 at scale 2 must be answered as
// 1600.
TEST_P(ScaledWindowE2E, PositionsAndSizesArePhysicalPixels) {
  const int scale = GetParam();
  startHost("/", {{"GDK_SCALE", std::to_string(scale)}});
  // Read between two native readings that agree, so a window still settling cannot mislead.
  json before, after, answers;
  // The first round needs its own condition: `before` and `after` both start as null, and
  // comparing them alone would skip the loop. After 20 rounds without agreement the assertion
  // below fails.
  for (int attempt = 0; attempt < 20 && (attempt == 0 || before != after); ++attempt) {
    before = nativeState();
    answers = {{"innerSize", value("plugin:window|inner_size")},
               {"innerPosition", value("plugin:window|inner_position")},
               {"outerPosition", value("plugin:window|outer_position")},
               {"outerSize", value("plugin:window|outer_size")},
               {"scaleFactor", value("plugin:window|scale_factor")},
               {"webviewSize", value("plugin:webview|webview_size")},
               {"webviewPosition", value("plugin:webview|webview_position")}};
    after = nativeState();
  }
  ASSERT_EQ(before, after);
  // Confirms that GDK_SCALE took effect, as the products below rest on it.
  ASSERT_EQ(after["scale"], scale);
  const int width = after["width"], height = after["height"];
  const json innerSize{{"width", width * scale}, {"height", height * scale}};
  EXPECT_EQ(answers["innerSize"], innerSize);
  // The web view fills the window's content area, hence the same size and an origin of (0, 0).
  EXPECT_EQ(answers["webviewSize"], innerSize);
  EXPECT_EQ(answers["webviewPosition"], json({{"x", 0}, {"y", 0}}));
  // The inner position is the content's corner, the outer position the corner of the frame around
  // it.
  EXPECT_EQ(answers["innerPosition"],
            json({{"x", after["x"].get<int>() * scale}, {"y", after["y"].get<int>() * scale}}));
  EXPECT_EQ(answers["outerPosition"], json({{"x", after["frame"]["x"].get<int>() * scale},
                                            {"y", after["frame"]["y"].get<int>() * scale}}));
  // Only a lower bound, since the frame may add any amount to the content, including nothing.
  EXPECT_GE(answers["outerSize"]["width"].get<int>(), width * scale);
  EXPECT_GE(answers["outerSize"]["height"].get<int>(), height * scale);
  EXPECT_EQ(answers["scaleFactor"], scale);

  // The display is 1920 × 1200 physical pixels whatever the scale.
  const json monitors = value("plugin:window|available_monitors");
  ASSERT_EQ(monitors.size(), 1u) << monitors.dump();
  EXPECT_EQ(monitors[0]["size"], json({{"width", 1920}, {"height", 1200}}));
  EXPECT_EQ(monitors[0]["position"], json({{"x", 0}, {"y", 0}}));
  EXPECT_EQ(monitors[0]["scaleFactor"], scale);
  EXPECT_EQ(value("plugin:window|current_monitor"), monitors[0]);
  // Points are physical and the far edges are exclusive: x runs from 0 to 1919, so 1920 is on no
  // monitor. Read as logical pixels, 1919 would miss the display at scale 2, where it is 960 wide.
  EXPECT_EQ(value("plugin:window|monitor_from_point", {{"x", 1919}, {"y", 1199}}), monitors[0]);
  EXPECT_EQ(value("plugin:window|monitor_from_point", {{"x", 1920}, {"y", 0}}), nullptr);
  const json cursor = value("plugin:window|cursor_position");
  // The test does not place the pointer, so only the type of its coordinates can be checked.
  EXPECT_TRUE(cursor["x"].is_number_integer() && cursor["y"].is_number_integer()) << cursor;

  EXPECT_EQ(value("plugin:window|get_all_windows"), json({"main"}));
  EXPECT_EQ(value("plugin:webview|get_all_webviews"),
            json::parse(R"([{"label": "main", "windowLabel": "main"}])"));
}

INSTANTIATE_TEST_SUITE_P(AtScale, ScaledWindowE2E, ::testing::Values(1, 2));

TEST_F(WindowCommandsE2E, ADragRegionsDoubleClickTogglesMaximisationAndASinglePressMovesNothing) {
  startHost();
  const json centre = eval(
      "const r = document.getElementById('drag').getBoundingClientRect();"
      "return {x: r.left + r.width / 2, y: r.top + r.height / 2};");
  ASSERT_TRUE(centre.is_object());
  // Waits up to 200 × 25 ms for `count` presses, then returns the whole list, so a surplus press
  // shows up as a mismatch too.
  const auto presses = [&](std::size_t count) {
    return eval("for (let i = 0; i < 200 && window.presses.length < " + std::to_string(count) +
                "; i++) await new Promise(r => setTimeout(r, 25));"
                "return window.presses;");
  };
  const json gesture{{"op", "pointer"}, {"x", centre["x"]}, {"y", centre["y"]}};

  // A press that drags: the page sees it and asks to start dragging, which is refused.
  const json before = nativeState();
  json drag = gesture;
  drag.update({{"clicks", 1}, {"dx", 120}, {"dy", 90}});
  ASSERT_TRUE(host_->request(drag));
  EXPECT_EQ(presses(1), json({1}));
  // A later call has been handled after the press's own.
  EXPECT_EQ(value("plugin:window|is_maximized"), false);
  const json after = nativeState();
  // A drag that took effect would have shifted the frame, by up to (120, 90).
  EXPECT_EQ(after["frame"], before["frame"]);
  EXPECT_EQ(after["maximized"], false);
  EXPECT_EQ(invoke("plugin:window|start_dragging"),
            json({{"error", "Command plugin:window|start_dragging not allowed by ACL"}}));

  json doubleClick = gesture;
  doubleClick["clicks"] = 2;
  ASSERT_TRUE(host_->request(doubleClick));
  // The list is never cleared: the earlier single press left [1], and a double click appends 1 and
  // 2, so three entries are due here and five after the next one.
  EXPECT_EQ(presses(3), json({1, 1, 2}));
  EXPECT_EQ(waitForState([](const json& s) { return s["maximized"] == true; })["maximized"], true);

  // Sent only after the window is seen maximised, so that this double click toggles back from a
  // settled state.
  ASSERT_TRUE(host_->request(doubleClick));
  EXPECT_EQ(presses(5), json({1, 1, 2, 1, 2}));
  EXPECT_EQ(waitForState([](const json& s) { return s["maximized"] == false; })["maximized"],
            false);
}

TEST_F(WindowCommandsE2E, CloseDestroysTheWindowEvenWhenThePageTookOverCloseRequests) {
  startHost();
  // The handler does nothing, so a window that left closing to the page would stay open. The
  // `close` command must end it all the same.
  const json listening = eval(R"(
    const I = window.__BRIDGE_INTERNALS__;
    return await I.invoke('plugin:event|listen', {
      event: 'bridge://close-requested', target: {kind: 'Window', label: 'main'},
      handler: I.transformCallback(() => {})});
  )");
  ASSERT_TRUE(listening.is_number()) << listening.dump();
  // Its reply may be lost: the page may go with the window before the reply is out.
  (void)host_->eval("window.__BRIDGE_INTERNALS__.invoke('plugin:window|close'); return true;");
  // The last window gone ends the program as usual.
  EXPECT_EQ(host_->wait(20s), 0) << host_->stderrText();
}

// One desktop set-up and the theme it must give. `lastRead` is used only with a portal, so the
// cases without one leave it empty.
struct ThemeCase {
  std::string name;
  std::optional<std::vector<std::string>> portal;  // its arguments; none: no portal at all
  std::string lastRead;                            // the portal method the program asks last
  std::vector<std::pair<std::string, std::string>> env;
  bool gtkPrefersDark = false;  // through the user's GTK settings file
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `ThemeCase`; it shows the case's name in failure messages.
void PrintTo(const ThemeCase& c, std::ostream* out) {
  *out << c.name;
}

class ThemeE2E : public WindowCommandsE2E, public ::testing::WithParamInterface<ThemeCase> {};

TEST_P(ThemeE2E, AnswersTheDesktopsPreference) {
  const auto& c = GetParam();
  // Declared outside the `if` so that the portal lives until the theme has been read.
  std::unique_ptr<SettingsPortal> portal;
  if (c.portal) {
    portal = SettingsPortal::start(*c.portal);
    ASSERT_NE(portal, nullptr);
  }
  if (c.gtkPrefersDark) {
    const auto folder = std::filesystem::path(home_.path()) / ".config/gtk-3.0";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program starts.
    std::ofstream(folder / "settings.ini") << "[Settings]\ngtk-application-prefer-dark-theme=1\n";
  }
  startHost("/", c.env);
  // The portal has given its last answer before the theme counts.
  if (portal) {
    // "light" is also the answer when nothing states a preference, so without this wait a light
    // case could pass before the portal had been heard.
    ASSERT_TRUE(portal->waitForLine("answered " + c.lastRead));
  }
  EXPECT_EQ(themeOnceItIs(c.expected), c.expected);
}

using Args = std::vector<std::string>;
// Where a portal case expects "light", this theme pulls the other way, so the answer cannot have
// come from GTK.
const std::pair<std::string, std::string> kDarkGtkTheme{"GTK_THEME", "Adwaita:dark"};
// name, portal, its last read, environment, GTK prefers dark, answer.
const ThemeCase kThemeCases[] = {
    {"PortalPrefersDark", Args{"--scheme", "1"}, "ReadOne", {}, false, "dark"},
    {"OlderPortalWithReadOnly", Args{"--version", "1", "--scheme", "1"}, "Read", {}, false, "dark"},
    {"PortalPrefersLightOverADarkGtkTheme",
     Args{"--scheme", "2"},
     "ReadOne",
     {kDarkGtkTheme},
     false,
     "light"},
    {"PortalWithNoPreferenceIsLight",
     Args{"--scheme", "0"},
     "ReadOne",
     {kDarkGtkTheme},
     false,
     "light"},
    {"PortalWithoutTheSettingLeavesItToGtk",
     Args{"--no-scheme"},
     "Read",
     {kDarkGtkTheme},
     false,
     "dark"},
    {"NoPortalDarkGtkThemeVariant", std::nullopt, "", {kDarkGtkTheme}, false, "dark"},
    {"NoPortalGtkPrefersDark", std::nullopt, "", {}, true, "dark"},
    {"NoPortalNothingSaid", std::nullopt, "", {}, false, "light"},
};

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Desktop, ThemeE2E, ::testing::ValuesIn(kThemeCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(WindowCommandsE2E, ThemeFollowsThePortalsChanges) {
  auto portal = SettingsPortal::start({"--scheme", "1"});
  ASSERT_NE(portal, nullptr);
  startHost();
  EXPECT_EQ(themeOnceItIs("dark"), "dark");
  // Each step expects the opposite of the answer before it (dark, then light, dark, light), so a
  // theme that failed to change cannot pass.
  for (const auto& [scheme, expected] :
       {std::pair{2, "light"}, std::pair{1, "dark"}, std::pair{0, "light"}}) {
    ASSERT_TRUE(portal->change(scheme));
    EXPECT_EQ(themeOnceItIs(expected), expected) << "color-scheme " << scheme;
  }
}

}  // namespace
}  // namespace selvaro::testing
