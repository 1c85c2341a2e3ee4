/*
 * Builds the tray on a fake application and feeds icon events and menu ids back into the handlers
 * that the build produced. The usual path runs from buildOn, which calls buildTray and empties the
 * call log, through perform, which sends one action, to checks on the fake window's state and on
 * the log. The window must be added before the action is sent, and faults such as a failing step
 * or a lost loop are switched on in the fake beforehand. The description under test lives inside
 * the fake, so it is used only while that fake exists.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "program/tray.hpp"
#include "unit/tray/fakes.hpp"

namespace selvaro::program {
namespace {

using shell::WindowState;
using testing::CallLog;
using ::testing::ElementsAre;
using testing::FakeApp;
using ::testing::IsEmpty;
using testing::kBehind;
using testing::kHidden;
using testing::kInFront;
using testing::kMinimized;
using testing::ProcessEnded;

enum class Action { LeftClick, ShowItem, HideItem, QuitItem };

// Gives the text used in failure traces. The switch has no default, so a compiler that warns about
// unhandled enumerators points here when an action is added; the last return covers values outside
// the enumeration.
std::string name(Action action) {
  switch (action) {
    case Action::LeftClick:
      return "left click";
    case Action::ShowItem:
      return "Show Window";
    case Action::HideItem:
      return "Hide to Tray";
    case Action::QuitItem:
      return "Quit Selvaro";
  }
  return "?";
}

// Builds the tray on the fake and hands back what the tray facility was given.
const shell::TrayIconSpec& buildOn(FakeApp& app) {
  const auto built = buildTray(app);
  // A non-fatal check, because the ASSERT forms return without a value and do not compile in a
  // function with a result. The error is read only when the check fails, so a successful build
  // never touches it.
  EXPECT_TRUE(built) << built.error().message;
  EXPECT_EQ(app.builtTrays.size(), 1u);
  // Building logs an entry of its own. Dropping it here lets the tests compare the log with
  // exactly what a handler did.
  app.log.clear();
  // A reference into the fake's own list, so the caller must keep app alive for as long as it uses
  // the description.
  return app.builtTrays.front();
}

shell::TrayIconEvent iconEvent(shell::TrayEventKind kind, shell::MouseButton button,
                               shell::ButtonState state) {
  shell::TrayIconEvent event;
  event.kind = kind;
  event.button = button;
  event.state = state;
  event.trayId = "tray-1";
  return event;
}

// The one icon event that acts: a left click at the moment the button comes up. The press before
// it is among the ignored events further down.
shell::TrayIconEvent leftRelease() {
  return iconEvent(shell::TrayEventKind::Click, shell::MouseButton::Left, shell::ButtonState::Up);
}

// Delivers the action the way the tray facility would: icon input or a menu choice.
void perform(const shell::TrayIconSpec& spec, Action action) {
  // The ids are those of the items from createTrayItems. If one of them changed there but not
  // here, the handler would ignore it and the state table would fail.
  switch (action) {
    case Action::LeftClick:
      spec.onIconEvent(leftRelease());
      break;
    case Action::ShowItem:
      spec.onMenuEvent({"show"});
      break;
    case Action::HideItem:
      spec.onMenuEvent({"hide"});
      break;
    case Action::QuitItem:
      spec.onMenuEvent({"quit"});
      break;
  }
}

// Creation order differs from display order: quit is created first but shown last, as the next
// test checks.
TEST(TrayMenu, ItemsAreCreatedQuitShowHide) {
  const auto created = createTrayItems();
  std::vector<std::string> ids;
  for (const auto& item : created) ids.push_back(item.id);
  EXPECT_THAT(ids, ElementsAre("quit", "show", "hide"));
}

TEST(TrayMenu, MenuListsShowHideQuitEnabledWithoutAccelerators) {
  FakeApp app;
  const auto& spec = buildOn(app);
  ASSERT_TRUE(spec.menu);
  struct Row {
    std::string id, label;
  };
  const std::vector<Row> expected{
      {"show", "Show Window"}, {"hide", "Hide to Tray"}, {"quit", "Quit Selvaro"}};
  // Fatal, because the loop indexes the menu's items by the expected positions and a shorter menu
  // would be read past its end.
  ASSERT_EQ(spec.menu->items.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& item = spec.menu->items[i];
    SCOPED_TRACE("position " + std::to_string(i + 1));
    EXPECT_EQ(item.id, expected[i].id);
    EXPECT_EQ(item.label, expected[i].label);
    EXPECT_TRUE(item.enabled);
    EXPECT_FALSE(item.accelerator);
  }
}

TEST(TrayIcon, DescriptionCopiesTheIconAndKeepsTheMenuOffTheLeftButton) {
  FakeApp app;
  const auto& spec = buildOn(app);
  // Taken by value before the pixel changes below. A reference would change along with app.icon,
  // and the last comparison would then fail for a correct copy.
  const auto original = *app.icon;
  ASSERT_TRUE(spec.image);
  EXPECT_EQ(spec.image->width, original.width);
  EXPECT_EQ(spec.image->height, original.height);
  EXPECT_EQ(spec.image->rgba, original.rgba);
  // A copy: the icon does not change when the application's pixels do.
  app.icon->rgba[0] = 99;
  EXPECT_EQ(spec.image->rgba, original.rgba);
  EXPECT_FALSE(spec.menuOnLeftClick);
  EXPECT_TRUE(spec.onMenuEvent);
  EXPECT_TRUE(spec.onIconEvent);
}

// Calls buildTray directly, since buildOn expects success. The empty log shows that the icon is
// checked before the tray facility is asked for anything.
TEST(TrayIcon, MissingDefaultIconIsAnErrorAndNothingIsBuilt) {
  FakeApp app;
  app.icon.reset();
  const auto built = buildTray(app);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message, "the application has no default window icon");
  EXPECT_THAT(app.log, IsEmpty());
}

TEST(TrayIcon, TrayFacilityErrorIsReturned) {
  FakeApp app;
  app.buildTrayFails = "no notification area";
  const auto built = buildTray(app);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message, "no notification area");
}

struct StateCase {
  WindowState before;
  const char* beforeName;
  Action action;
  WindowState after;
};

// The window's states against the four tray actions.
TEST(TrayStateTable, ActionsMoveMainAsTheUserExpects) {
  // Hiding keeps the minimized flag, so a minimized window that is hidden ends in this state and
  // not in kHidden.
  constexpr WindowState kHiddenMinimized{.visible = false, .minimized = true, .focused = false};
  const std::vector<StateCase> table{
      {kInFront, "in front", Action::LeftClick, kInFront},
      {kBehind, "behind", Action::LeftClick, kInFront},
      {kMinimized, "minimized", Action::LeftClick, kInFront},
      {kHidden, "hidden", Action::LeftClick, kInFront},
      {kInFront, "in front", Action::ShowItem, kInFront},
      {kBehind, "behind", Action::ShowItem, kInFront},
      {kMinimized, "minimized", Action::ShowItem, kInFront},
      {kHidden, "hidden", Action::ShowItem, kInFront},
      {kInFront, "in front", Action::HideItem, kHidden},
      {kBehind, "behind", Action::HideItem, kHidden},
      {kMinimized, "minimized", Action::HideItem, kHiddenMinimized},
      {kHidden, "hidden", Action::HideItem, kHidden},
      // Quit leaves the window alone and asks the loop to exit.
      {kInFront, "in front", Action::QuitItem, kInFront},
      {kBehind, "behind", Action::QuitItem, kBehind},
      {kMinimized, "minimized", Action::QuitItem, kMinimized},
      {kHidden, "hidden", Action::QuitItem, kHidden},
  };
  // Every row gets its own application, so no window state or log entry carries over from the row
  // before.
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(row.beforeName) + " + " + name(row.action));
    FakeApp app;
    auto& main = app.addMain(row.before);
    const auto& spec = buildOn(app);
    perform(spec, row.action);
    EXPECT_EQ(main.current, row.after);
    // Quit must log the exit request and nothing else. For the other actions only its absence
    // matters here; their exact steps are checked in the tests that follow.
    if (row.action == Action::QuitItem) {
      EXPECT_THAT(app.log, ElementsAre("requestExit(0)"));
    } else {
      EXPECT_THAT(app.log, ::testing::Not(::testing::Contains("requestExit(0)")));
    }
  }
}

// The log holds a step even when that step fails, so the same three entries are expected whichever
// one is made to fail. A handler that stopped at the first error would leave a shorter log, for
// example only "show".
TEST(TrayShow, EveryStepRunsWhenAnEarlierOneFails) {
  for (const auto action : {Action::LeftClick, Action::ShowItem}) {
    for (const std::string failing : {"show", "unminimize", "setFocus"}) {
      SCOPED_TRACE(name(action) + ", failing " + failing);
      FakeApp app;
      auto& main = app.addMain(kMinimized);
      main.failing.insert(failing);
      const auto& spec = buildOn(app);
      EXPECT_NO_THROW(perform(spec, action));
      EXPECT_THAT(app.log, ElementsAre("show", "unminimize", "setFocus"));
    }
  }
}

// The log proves that later steps were attempted; this proves that they took effect. Visibility is
// not checked, since show is the step that fails.
TEST(TrayShow, StepsAfterAFailedShowStillRestoreTheWindow) {
  FakeApp app;
  auto& main = app.addMain(kMinimized);
  main.failing.insert("show");
  perform(buildOn(app), Action::ShowItem);
  EXPECT_FALSE(main.current.minimized);
  EXPECT_TRUE(main.current.focused);
}

TEST(TrayHide, FailureIsIgnored) {
  FakeApp app;
  auto& main = app.addMain(kInFront);
  main.failing.insert("hide");
  EXPECT_NO_THROW(perform(buildOn(app), Action::HideItem));
  EXPECT_THAT(app.log, ElementsAre("hide"));
}

// The window disappears after the tray is built, so the handlers have to look it up when the event
// arrives. One that had kept the window from build time would be caught here. Quit is left out
// because it acts on the loop and not on a window.
TEST(TrayHandlers, DoNothingWithoutMain) {
  for (const auto action : {Action::LeftClick, Action::ShowItem, Action::HideItem}) {
    SCOPED_TRACE(name(action));
    FakeApp app;
    app.addMain(kInFront);
    const auto& spec = buildOn(app);
    app.windows.clear();
    EXPECT_NO_THROW(perform(spec, action));
    EXPECT_THAT(app.log, IsEmpty());
  }
}

TEST(TrayHandlers, OnlyWholeExactIdsAct) {
  // Near misses of the real ids: other case, added spaces or a newline, a prefix, a longer word, a
  // label in place of an id. Trimming, case folding or prefix matching would each let one of them
  // through.
  const std::vector<std::string> others{"",      "Quit",        "QUIT", "Show",  "HIDE",
                                        "quit ", " show",       "hid",  "hide2", "q",
                                        "showx", "Show Window", "tray", "quit\n"};
  for (const auto& id : others) {
    SCOPED_TRACE("id '" + id + "'");
    FakeApp app;
    // Starting behind makes both mistakes visible: a wrongly accepted show would bring the window
    // to the front, and a hide would make it invisible.
    auto& main = app.addMain(kBehind);
    const auto& spec = buildOn(app);
    spec.onMenuEvent({id});
    EXPECT_THAT(app.log, IsEmpty());
    EXPECT_EQ(main.current, kBehind);
  }
}

TEST(TrayHandlers, IconIgnoresEverythingButALeftRelease) {
  using shell::ButtonState;
  using shell::MouseButton;
  using shell::TrayEventKind;
  // Several entries differ from the accepted event in one field only: the first in the button
  // state, the right and middle releases in the button, the double click release in the kind. A
  // handler that skipped one of the three checks would act on one of them.
  const std::vector<shell::TrayIconEvent> ignored{
      iconEvent(TrayEventKind::Click, MouseButton::Left, ButtonState::Down),
      iconEvent(TrayEventKind::Click, MouseButton::Right, ButtonState::Down),
      iconEvent(TrayEventKind::Click, MouseButton::Right, ButtonState::Up),
      iconEvent(TrayEventKind::Click, MouseButton::Middle, ButtonState::Up),
      iconEvent(TrayEventKind::Click, MouseButton::Middle, ButtonState::Down),
      iconEvent(TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up),
      iconEvent(TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Down),
      // Pointer events carry no real button; the defaults must not make them look like clicks.
      iconEvent(TrayEventKind::Enter, MouseButton::Left, ButtonState::Up),
      iconEvent(TrayEventKind::Move, MouseButton::Left, ButtonState::Up),
      iconEvent(TrayEventKind::Leave, MouseButton::Left, ButtonState::Up),
  };
  for (std::size_t i = 0; i < ignored.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    FakeApp app;
    auto& main = app.addMain(kHidden);
    const auto& spec = buildOn(app);
    spec.onIconEvent(ignored[i]);
    EXPECT_THAT(app.log, IsEmpty());
    EXPECT_EQ(main.current, kHidden);
  }
}

TEST(TrayQuit, RequestsExitWithStatusZero) {
  FakeApp app;
  app.addMain(kInFront);
  perform(buildOn(app), Action::QuitItem);
  EXPECT_THAT(app.log, ElementsAre("requestExit(0)"));
}

TEST(TrayQuit, CleansUpAndEndsTheProcessWhenTheLoopIsGone) {
  FakeApp app;
  app.addMain(kInFront);
  const auto& spec = buildOn(app);
  // Set after the build, so that only the quit path meets the missing loop.
  app.loopGone = true;
  try {
    perform(spec, Action::QuitItem);
    FAIL() << "the process should have ended";
  } catch (const ProcessEnded& ended) {
    EXPECT_EQ(ended.status, 0);
  }
  // The order matters: cleanup cannot run once the process has ended, and both follow only after
  // the ordinary exit request was tried.
  EXPECT_THAT(app.log, ElementsAre("requestExit(0)", "exitCleanup", "endProcess(0)"));
}

}  // namespace
}  // namespace selvaro::program
