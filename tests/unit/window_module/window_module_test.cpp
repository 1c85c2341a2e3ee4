// The `window` and `webview` modules on a bridge, called through protocol requests from the web
// view "main", against fake windows whose native state the tests set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/inline_main_thread.hpp"
#include "modules/webview.hpp"
#include "modules/window.hpp"
#include "unit/bridge/bridge_fixture.hpp"

namespace selvaro::modules {
namespace {

using namespace bridge::testing;
using selvaro::testing::FakeWindow;
using ::testing::StartsWith;

// Puts both modules on one bridge over the same set of fake windows. Tests set native state
// through mainWindow and settingsWindow, send a command with answer, and compare text or look at
// the fakes again. Calls come from "main", so a command without a label means that window.
class WindowCommands : public BridgeFixture {
 protected:
  // The windows below are default member initializers, so both already exist when this body
  // registers the modules.
  WindowCommands() {
    EXPECT_TRUE(bridge->registerModule(windowModule(windows, main, appearance)));
    EXPECT_TRUE(bridge->registerModule(webviewModule(windows)));
  }

  FakeWindow& addWindow(const std::string& label) {
    auto window = std::make_shared<FakeWindow>(shell::Label{label}, main);
    // The map holds the shared pointer, while the fixture keeps only a plain reference. A test
    // that erases an entry must not use that window's reference afterwards.
    windows.windows[window->label()] = window;
    return *window;
  }

  // The answer as text: the JSON value, or "error: " and the message.
  std::string answer(const std::string& command, std::string body = "{}") {
    // The body is the text of a JSON object holding the command's arguments; the default is an
    // object without any.
    const auto response = call("plugin:" + command, std::move(body));
    // No JSON value starts with a bare word like this prefix, so a failed call cannot be mistaken
    // for a successful one, even if a title contained the same words.
    if (header(response, "Bridge-Response") == "error") return "error: " + errorOf(response);
    return bodyText(response);
  }

  FakeWindow& mainWindow = addWindow("main");
  FakeWindow& settingsWindow = addWindow("settings");
};

// One call and its expected answer. The answer is compared as text, so key order, the absence of
// spaces and the form of numbers ("2.0", not "2") all count.
struct Case {
  std::string command;
  std::string body;
  std::string expected;
};

TEST_F(WindowCommands, ALabelNamesTheWindowElseTheCallersWindowIsMeant) {
  mainWindow.titleText = "Invoices";
  settingsWindow.titleText = "Settings";
  settingsWindow.current.maximized = true;
  // A missing label and a null label both fall back to the caller's window; only a string picks
  // another one.
  const Case cases[] = {
      {"window|title", "{}", R"("Invoices")"},
      {"window|title", R"({"label": "settings"})", R"("Settings")"},
      {"window|title", R"({"label": null})", R"("Invoices")"},
      {"window|is_maximized", "{}", "false"},
      {"window|is_maximized", R"({"label": "settings"})", "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.command, c.body), c.expected) << c.body;

  // A command that returns nothing answers with JSON null, so "null" here means success.
  EXPECT_EQ(answer("window|set_title", R"({"title": "Quotes", "label": "settings"})"), "null");
  EXPECT_EQ(settingsWindow.titleText, "Quotes");
  EXPECT_EQ(mainWindow.titleText, "Invoices");
  EXPECT_EQ(answer("window|minimize"), "null");
  EXPECT_TRUE(mainWindow.current.minimized);
  EXPECT_FALSE(settingsWindow.current.minimized);
}

// Tells two failures apart: a label that no window has, and a window that is still listed but
// whose native side no longer exists. Each has its own message, and the first one names the label.
TEST_F(WindowCommands, AMissingOrGoneWindowIsAClearError) {
  settingsWindow.gone = true;
  for (const std::string command :
       {"title", "set_title", "minimize", "maximize", "internal_toggle_maximize", "close",
        "is_visible", "is_resizable", "inner_size", "scale_factor", "available_monitors",
        "cursor_position", "theme"}) {
    // The title is there for set_title, which would otherwise fail for its missing argument. The
    // other commands disregard it.
    EXPECT_EQ(answer("window|" + command, R"({"label": "nope", "title": "t"})"),
              "error: window 'nope' not found")
        << command;
    // These two answers do not depend on the native window: close replies before it destroys
    // anything, and theme reads the desktop's colour scheme.
    if (command != "close" && command != "theme") {
      EXPECT_EQ(answer("window|" + command, R"({"label": "settings", "title": "t"})"),
                "error: the window is gone")
          << command;
    }
  }
  // Kept out of the loop because it needs x and y as well.
  EXPECT_EQ(answer("window|monitor_from_point", R"({"label": "nope", "x": 1, "y": 2})"),
            "error: window 'nope' not found");

  // The caller's own window is gone too.
  windows.windows.erase(shell::Label{"main"});
  EXPECT_EQ(answer("window|title"), "error: window 'main' not found");
  EXPECT_EQ(answer("webview|webview_size"), "error: webview 'main' not found");
  EXPECT_EQ(answer("webview|webview_position", R"({"label": "nope"})"),
            "error: webview 'nope' not found");
}

// Sets one field at a time and then asks every query: 5 × 5 calls for the states and 7 × 7 for the
// flags. A query wired to the wrong field answers true in a row where false is expected, which a
// test of single pairs with several fields set could miss.
TEST_F(WindowCommands, EachStateAndFlagQueryReadsItsOwnField) {
  struct StateQuery {
    std::string command;
    bool shell::WindowState::*field;
  };
  const StateQuery states[] = {{"is_visible", &shell::WindowState::visible},
                               {"is_minimized", &shell::WindowState::minimized},
                               {"is_maximized", &shell::WindowState::maximized},
                               {"is_fullscreen", &shell::WindowState::fullscreen},
                               {"is_focused", &shell::WindowState::focused}};
  for (const auto& on : states) {
    // Relies on a default WindowState having all five queried fields off.
    mainWindow.current = {};
    mainWindow.current.*on.field = true;
    for (const auto& query : states) {
      EXPECT_EQ(answer("window|" + query.command), query.field == on.field ? "true" : "false")
          << query.command << " with only " << on.command << " set";
    }
  }

  struct FlagQuery {
    std::string command;
    bool shell::WindowFlags::*field;
  };
  const FlagQuery flags[] = {{"is_resizable", &shell::WindowFlags::resizable},
                             {"is_maximizable", &shell::WindowFlags::maximizable},
                             {"is_minimizable", &shell::WindowFlags::minimizable},
                             {"is_closable", &shell::WindowFlags::closable},
                             {"is_decorated", &shell::WindowFlags::decorated},
                             {"is_always_on_top", &shell::WindowFlags::alwaysOnTop},
                             {"is_enabled", &shell::WindowFlags::enabled}};
  for (const auto& on : flags) {
    // Every flag is written out as false, so the check does not depend on the defaults of
    // WindowFlags.
    mainWindow.allows = {.resizable = false,
                         .maximizable = false,
                         .minimizable = false,
                         .closable = false,
                         .decorated = false,
                         .alwaysOnTop = false,
                         .enabled = false};
    mainWindow.allows.*on.field = true;
    for (const auto& query : flags) {
      EXPECT_EQ(answer("window|" + query.command), query.field == on.field ? "true" : "false")
          << query.command << " with only " << on.command << " set";
    }
  }
}

// Three flags follow the settings: resizable, decorated and alwaysOnTop. The other four come out
// true, and maximizable does so even though resizable is off here, so code that asks whether a
// window may be maximized has to look at both.
TEST(WindowFlagsOfSettings, TheMainWindowsSettingsAllowEverythingButStayingOnTop) {
  shell::MainWindowSettings settings;
  settings.resizable = false;
  settings.decorations = false;
  settings.alwaysOnTop = true;
  EXPECT_EQ(shell::WindowFlags::of(settings), (shell::WindowFlags{.resizable = false,
                                                                  .maximizable = true,
                                                                  .minimizable = true,
                                                                  .closable = true,
                                                                  .decorated = false,
                                                                  .alwaysOnTop = true,
                                                                  .enabled = true}));
}

TEST_F(WindowCommands, PositionsAndSizesArePhysicalPixelsRounded) {
  // 1400 × 900 logical at 150 % is 2100 × 1350 physical.
  mainWindow.placement = {.inner = {{100.5, -20.25}, {1400, 900}},
                          .outer = {{99, -50}, {1402, 931.5}},
                          .webview = {{0, 0.5}, {1400, 899.5}},
                          .scaleFactor = 1.5};
  // A different scale from the main window's, so a command that took the size from the named
  // window but the scale from the caller would be noticed: 300 × 200 must give 600 × 400, not 450
  // × 300.
  settingsWindow.placement = {.inner = {{10, 20}, {300, 200}},
                              .outer = {{9, 0}, {302, 221}},
                              .webview = {{0, 0}, {300, 200}},
                              .scaleFactor = 2};
  const Case cases[] = {
      {"window|inner_position", "{}", R"({"x":151,"y":-30})"},
      {"window|outer_position", "{}", R"({"x":149,"y":-75})"},
      {"window|inner_size", "{}", R"({"width":2100,"height":1350})"},
      {"window|outer_size", "{}", R"({"width":2103,"height":1397})"},
      {"window|scale_factor", "{}", "1.5"},
      {"webview|webview_position", "{}", R"({"x":0,"y":1})"},
      {"webview|webview_size", "{}", R"({"width":2100,"height":1349})"},
      {"window|inner_size", R"({"label": "settings"})", R"({"width":600,"height":400})"},
      {"window|scale_factor", R"({"label": "settings"})", "2.0"},
      {"webview|webview_size", R"({"label": "settings"})", R"({"width":600,"height":400})"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.command, c.body), c.expected) << c.command;

  // Where the desktop keeps positions to itself (Wayland), they are not made up; sizes and
  // places inside the window stay.
  mainWindow.placement.positions = shell::Positions::KeptByDesktop;
  // Only the two positions on the desktop turn into errors. The web view's position is relative to
  // its window, so it can still be given.
  const Case kept[] = {
      {"window|inner_position", "{}",
       "error: this desktop (Wayland) does not tell a window its position"},
      {"window|outer_position", "{}",
       "error: this desktop (Wayland) does not tell a window its position"},
      {"window|inner_size", "{}", R"({"width":2100,"height":1350})"},
      {"webview|webview_position", "{}", R"({"x":0,"y":1})"},
  };
  for (const auto& c : kept) EXPECT_EQ(answer(c.command, c.body), c.expected) << c.command;
}

// Adds two monitors with different scales, side by side in logical units. The first covers x from
// 0 to 1920 at scale 1, the second from 1920 to 3200 at scale 2. Primary and current are indexes
// into the list and differ on purpose here, so mixing them up shows.
class Monitors : public WindowCommands {
 protected:
  Monitors() {
    mainWindow.display = {.monitors = {{.name = "HDMI-1",
                                        .bounds = {{0, 0}, {1920, 1080}},
                                        .workArea = {{0, 30}, {1920, 1050}},
                                        .scaleFactor = 1},
                                       {.name = std::nullopt,
                                        .bounds = {{1920, 0}, {1280, 800}},
                                        .workArea = {{1920, 0}, {1280, 760}},
                                        .scaleFactor = 2}},
                          .primary = 1,
                          .current = 0};
  }

  static constexpr const char* kFirst =
      R"({"name":"HDMI-1","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},)"
      R"("workArea":{"position":{"x":0,"y":30},"size":{"width":1920,"height":1050}},)"
      R"("scaleFactor":1.0})";
  // The second monitor multiplied by its own scale of 2: x 1920 becomes 3840, 1280 × 800 becomes
  // 2560 × 1600, and the work area's height of 760 becomes 1520. The missing name is sent as null,
  // not left out.
  static constexpr const char* kSecond =
      R"({"name":null,"size":{"width":2560,"height":1600},"position":{"x":3840,"y":0},)"
      R"("workArea":{"position":{"x":3840,"y":0},"size":{"width":2560,"height":1520}},)"
      R"("scaleFactor":2.0})";
};

// Because each monitor is scaled on its own, the physical ranges do not touch: the first ends at x
// 1920 and the second starts at 3840. A point at x 2000 therefore lies on neither. Left edges
// belong to a monitor and right edges do not: 6400 is 3840 + 2560 and gives null, while 1919.5 is
// still on the first.
TEST_F(Monitors, AreListedInPhysicalPixelsEachAtItsOwnScale) {
  const Case cases[] = {
      {"window|available_monitors", "{}", std::string("[") + kFirst + "," + kSecond + "]"},
      {"window|current_monitor", "{}", kFirst},
      {"window|primary_monitor", "{}", kSecond},
      // A point in physical pixels; each monitor's own scale says where it lies.
      {"window|monitor_from_point", R"({"x": 0, "y": 0})", kFirst},
      {"window|monitor_from_point", R"({"x": 1919.5, "y": 1079})", kFirst},
      {"window|monitor_from_point", R"({"x": 3840, "y": 1599})", kSecond},
      {"window|monitor_from_point", R"({"x": 2000, "y": 10})", "null"},
      {"window|monitor_from_point", R"({"x": -1, "y": 10})", "null"},
      {"window|monitor_from_point", R"({"x": 6400, "y": 10})", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.command, c.body), c.expected) << c.body;
}

// A monitor that cannot be told is answered with null and is not an error, while the list of
// monitors is then empty and never null.
TEST_F(Monitors, UnknownOnesAreNull) {
  mainWindow.display.primary.reset();
  mainWindow.display.current.reset();
  EXPECT_EQ(answer("window|current_monitor"), "null");
  EXPECT_EQ(answer("window|primary_monitor"), "null");
  mainWindow.display = {};
  EXPECT_EQ(answer("window|available_monitors"), "[]");
  EXPECT_EQ(answer("window|monitor_from_point", R"({"x": 0, "y": 0})"), "null");
}

// The pointer is given in logical units, so the monitor has to be found before scaling. x 2000
// falls within 1920 to 3200 on the second monitor and doubles to 4000, and y 10.5 becomes 21. The
// last point is on no monitor, and the window's current one, at scale 1, leaves it unchanged.
TEST_F(Monitors, TheCursorIsScaledByTheMonitorItIsOn) {
  const struct {
    shell::LogicalPoint pointer;
    std::string expected;
  } cases[] = {
      {{100, 200}, R"({"x":100,"y":200})"},
      {{2000, 10.5}, R"({"x":4000,"y":21})"},
      // Off every monitor: the scale of the window's own monitor.
      {{-5, -5}, R"({"x":-5,"y":-5})"},
  };
  for (const auto& c : cases) {
    mainWindow.pointer = c.pointer;
    EXPECT_EQ(answer("window|cursor_position"), c.expected);
  }
}

TEST_F(WindowCommands, MinimizeMaximizeAndTheDragRegionsToggle) {
  EXPECT_EQ(answer("window|maximize"), "null");
  EXPECT_TRUE(mainWindow.current.maximized);
  EXPECT_EQ(answer("window|internal_toggle_maximize"), "null");
  EXPECT_FALSE(mainWindow.current.maximized);
  EXPECT_EQ(answer("window|internal_toggle_maximize"), "null");
  EXPECT_TRUE(mainWindow.current.maximized);
  EXPECT_EQ(answer("window|minimize"), "null");
  EXPECT_TRUE(mainWindow.current.minimized);

  // A window that may not be maximised is left as it is, as its title bar would.
  for (const auto flags :
       {shell::WindowFlags{.resizable = false}, shell::WindowFlags{.maximizable = false}}) {
    mainWindow.allows = flags;
    // The steps above left the window maximized. It has to start restored, or a toggle that was
    // wrongly carried out would end in the expected state.
    mainWindow.current.maximized = false;
    // Either flag alone is enough to block the toggle. The call still succeeds, so the page sees
    // no difference between a blocked toggle and one that was done.
    EXPECT_EQ(answer("window|internal_toggle_maximize"), "null");
    EXPECT_FALSE(mainWindow.current.maximized);
  }
}

// Uses the bridge directly, without the answer helper, because the moment between the reply and
// the destruction has to be observed. The reply comes during the call itself; the destruction
// waits on the main thread's queue until drain runs it, so a page that closes its own window still
// gets its answer.
TEST_F(WindowCommands, CloseAnswersFirstThenDestroysTheWindow) {
  auto responder = std::make_shared<RecordingResponder>();
  bridge->handleProtocolRequest(
      shell::Label{"main"}, request("plugin:window|close", R"({"label": "settings"})"), responder);
  ASSERT_EQ(responder->count(), 1u);
  EXPECT_EQ(bodyText(responder->responses.front()), "null");
  EXPECT_FALSE(settingsWindow.destroyed) << "not inside the page's own call";
  main.drain();
  EXPECT_TRUE(settingsWindow.destroyed);
  EXPECT_FALSE(mainWindow.destroyed);

  // A window already gone by then is not an error of the closed call.
  auto again = std::make_shared<RecordingResponder>();
  bridge->handleProtocolRequest(shell::Label{"main"}, request("plugin:window|close"), again);
  // Removes the windows while the destruction is still queued, so the queued work has to cope with
  // finding none. The references held by the fixture are not used after this.
  windows.windows.clear();
  main.drain();
  EXPECT_EQ(bodyText(again->responses.front()), "null");
}

// The label picks no different value, since both windows share the one appearance. The scheme is
// read at every call, so a change shows in the next answer.
TEST_F(WindowCommands, ThemeIsTheDesktopsColourScheme) {
  EXPECT_EQ(answer("window|theme"), R"("light")");
  appearance.scheme = shell::ColorScheme::Dark;
  EXPECT_EQ(answer("window|theme"), R"("dark")");
  EXPECT_EQ(answer("window|theme", R"({"label": "settings"})"), R"("dark")");
}

// Each web view is listed with its own label and that of its window, which are the same here.
// After the windows are cleared the caller's own is missing too, yet these commands answer with
// empty lists, because they look up no single window.
TEST_F(WindowCommands, ListsEveryWindowAndWebView) {
  EXPECT_EQ(answer("window|get_all_windows"), R"(["main","settings"])");
  EXPECT_EQ(
      answer("webview|get_all_webviews"),
      R"([{"label":"main","windowLabel":"main"},{"label":"settings","windowLabel":"settings"}])");
  windows.windows.clear();
  EXPECT_EQ(answer("window|get_all_windows"), "[]");
  EXPECT_EQ(answer("webview|get_all_webviews"), "[]");
}

TEST_F(WindowCommands, BadArgumentsAreRefusedWithTheArgumentError) {
  // Messages for missing keys are compared in full. The second case shows that a title sent under
  // the key "value" is not accepted.
  const Case exact[] = {
      {"window|set_title", "{}", "error: command set_title missing required key title"},
      {"window|set_title", R"({"value": "Old key"})",
       "error: command set_title missing required key title"},
      {"window|monitor_from_point", R"({"x": 1})",
       "error: command monitor_from_point missing required key y"},
  };
  for (const auto& c : exact) EXPECT_EQ(answer(c.command, c.body), c.expected) << c.body;
  // For a value of the wrong type only the start is compared, up to the colon after the command
  // name. The detail that follows is left open. Numbers in strings are not converted, so "1" is
  // refused for x.
  const Case prefixed[] = {
      {"window|set_title", R"({"title": 7})",
       "error: invalid args `title` for command `set_title`: "},
      {"window|title", R"({"label": 7})", "error: invalid args `label` for command `title`: "},
      {"webview|webview_size", R"({"label": ["main"]})",
       "error: invalid args `label` for command `webview_size`: "},
      {"window|monitor_from_point", R"({"x": "1", "y": 2})",
       "error: invalid args `x` for command `monitor_from_point`: "},
  };
  for (const auto& c : prefixed) EXPECT_THAT(answer(c.command, c.body), StartsWith(c.expected));
  // The title is still the one the fake starts with, so none of the refused calls got as far as
  // the window.
  EXPECT_EQ(mainWindow.titleText, "Selvaro - Belgian Invoicing");
}

// These are answered as unknown commands even when the arguments look complete, as for set_size.
// The message names the command without its module.
TEST_F(WindowCommands, CommandsWithoutAHandlerAreNotFound) {
  EXPECT_EQ(answer("webview|internal_toggle_devtools"),
            "error: Command internal_toggle_devtools not found");
  EXPECT_EQ(answer("window|start_dragging"), "error: Command start_dragging not found");
  EXPECT_EQ(answer("window|set_size", R"({"size": {"width": 1, "height": 1}})"),
            "error: Command set_size not found");
}

// An appearance whose preference the test changes.
class ChangingAppearance final : public shell::Appearance {
 public:
  // With the inline main thread, listeners have already run when set returns, so the test below
  // can compare right after each change without draining a queue.
  ChangingAppearance() : shell::Appearance(selvaro::testing::inlineMainThread()) {}
  shell::ColorScheme colorScheme() const override { return scheme; }
  void set(shell::ColorScheme next) {
    // Stored before the listeners are told, so one that asks colorScheme() gets the new value.
    scheme = next;
    changed(next);
  }
  shell::ColorScheme scheme = shell::ColorScheme::Light;
};

TEST(AppearanceSubscription, ListenersHearEveryChangeWhileTheirOwnerLives) {
  ChangingAppearance appearance;
  // A subscription lasts as long as the token it was made with. Ending first silences that
  // listener alone.
  shell::LifeToken first, second;
  std::vector<std::string> heard;
  appearance.subscribe(first, [&](shell::ColorScheme s) {
    heard.push_back("first " + std::string(shell::colorSchemeName(s)));
  });
  appearance.subscribe(second, [&](shell::ColorScheme s) {
    heard.push_back("second " + std::string(shell::colorSchemeName(s)));
    // Subscribing from a listener is safe; the new one hears the next change.
    if (heard.size() == 2) {
      appearance.subscribe(second, [&](shell::ColorScheme) { heard.push_back("late"); });
    }
  });
  appearance.set(shell::ColorScheme::Dark);
  first.end();
  appearance.set(shell::ColorScheme::Light);
  // The first change reaches both listeners and adds the late one, which does not hear that
  // change. The second reaches only second and late, as first has ended.
  EXPECT_EQ(heard, (std::vector<std::string>{"first dark", "second dark", "second light", "late"}));
}

}  // namespace
}  // namespace selvaro::modules
