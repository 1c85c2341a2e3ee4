// The `tray` commands: icons a page builds in the tray, their events and menus, their ids
// within the page, and their removal with the page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/limits.hpp"
#include "unit/menu_tray_modules/modules_fixture.hpp"

namespace selvaro::modules::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using FakeIcon = selvaro::testing::FakeTray::Icon;

// One pixel needs exactly four bytes, red, green, blue and alpha, so the array length matches
// width 1 times height 1 times 4.
const Json kPixel = {{"rgba", {10, 20, 30, 255}}, {"width", 1}, {"height", 1}};

// Helpers that send tray commands through the bridge as a page would, then look at the fake tray
// to see what was really shown. The fake keeps an entry for an icon after its removal and marks it
// removed, so positions in tray.icons follow the order of creation.
class TrayCommands : public ModulesFixture {
 protected:
  // A new icon from the page of `webview`; its answer.
  Json newIcon(const Json& options = Json::object(), std::optional<std::uint32_t> channel = {},
               const std::string& webview = "main") {
    Json body{{"options", options}};
    // The handler key is left out entirely when no channel is given, so such an icon is requested
    // without a page callback.
    if (channel) body["handler"] = channelArgument(*channel);
    return run("tray|new", body, webview);
  }
  // Needs at least one built icon, since back() on an empty list is undefined. It gives the newest
  // icon, so the result changes after each successful newIcon.
  FakeIcon& lastIcon() { return *tray.icons.back(); }
  // Chooses the entry with this label in the menu the icon shows now.
  void choose(FakeIcon& icon, const std::string& label) {
    // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
    // expectations.
    ASSERT_TRUE(icon.shown.menu);
    const auto* item = entry(icon.shown.menu->items, label);
    ASSERT_NE(item, nullptr) << label;
    // The item points into the menu shown at this moment. The event can make the icon render its
    // menu again, so the pointer is not used afterwards.
    icon.shown.onMenuEvent(shell::MenuEvent{item->id});
  }
};

TEST_F(TrayCommands, NewShowsAnIconBuiltFromItsOptions) {
  // The innermost braces make one entry object and the pair around them makes the array, so items
  // is a list with a single entry.
  const ResourceId menu = make("menu", {{"items", {{{"text", "Open"}}}}});
  // The menu travels as its rid, a number the module must resolve among the page's resources
  // before the tray can show it.
  const Json icon = newIcon({{"id", "sync"},
                             {"icon", kPixel},
                             {"menu", menu},
                             {"tooltip", "Syncing"},
                             {"title", "Selvaro sync"},
                             {"showMenuOnLeftClick", false},
                             {"iconAsTemplate", true},
                             {"tempDirPath", "/tmp"}});
  EXPECT_EQ(icon["id"], "sync");
  ASSERT_TRUE(icon.contains("rid"));
  // Stops the test before lastIcon() would read from an empty list.
  ASSERT_EQ(tray.icons.size(), 1u);
  const auto& shown = lastIcon().shown;
  EXPECT_EQ(shown.id, "sync");
  ASSERT_TRUE(shown.image);
  EXPECT_EQ(shown.image->rgba, (std::vector<std::uint8_t>{10, 20, 30, 255}));
  EXPECT_EQ(shown.tooltip, "Syncing");
  EXPECT_EQ(shown.title, "Selvaro sync");
  EXPECT_FALSE(shown.menuOnLeftClick);
  ASSERT_TRUE(shown.menu);
  EXPECT_THAT(labels(shown.menu->items), ElementsAre("Open"));

  // Without options: the tray picks the id, the menu opens on a left click.
  const Json plain = newIcon();
  // The answer must carry the id the tray chose, because the page has no other way to learn it.
  // lastIcon() is now the second icon, while the reference above still names the first.
  EXPECT_EQ(plain["id"], lastIcon().id());
  EXPECT_TRUE(lastIcon().shown.menuOnLeftClick);
  EXPECT_FALSE(lastIcon().shown.menu);
}

TEST_F(TrayCommands, ClicksOnTheIconReachThePage) {
  newIcon({{"id", "sync"}}, 9);
  const auto& onIcon = lastIcon().shown.onIconEvent;
  ASSERT_TRUE(onIcon);
  // Press and release are two separate events, and the page must get one message for each, in this
  // order.
  for (const auto state : {shell::ButtonState::Down, shell::ButtonState::Up}) {
    onIcon(shell::TrayIconEvent{.kind = shell::TrayEventKind::Click,
                                .button = shell::MouseButton::Right,
                                .state = state,
                                .x = 40,
                                .y = 2,
                                .trayId = "sync"});
  }
  // The flat x and y of the tray event reach the page nested under position.
  const Json position{{"x", 40}, {"y", 2}};
  EXPECT_THAT(received(9), ElementsAre(Json{{"id", "sync"},
                                            {"kind", "click"},
                                            {"button", "right"},
                                            {"buttonState", "down"},
                                            {"position", position}},
                                       Json{{"id", "sync"},
                                            {"kind", "click"},
                                            {"button", "right"},
                                            {"buttonState", "up"},
                                            {"position", position}}));
}

TEST_F(TrayCommands, TheIconsMenuFollowsThePagesMenuAndReportsChoices) {
  // Channel 5 is the handler of the menu, not of the icon, which is created without one. Choices
  // made in the tray must therefore find their way back through the menu.
  const ResourceId menu = make("menu",
                               {{"items",
                                 {{{"id", "quit"}, {"text", "Quit"}},
                                  {{"kind", "check"}, {"id", "mute"}, {"text", "Mute"}}}}},
                               5);
  const ResourceId rid = newIcon({{"menu", menu}})["rid"];
  auto& icon = lastIcon();

  choose(icon, "Mute");
  // Mute starts unchecked because no checked value was given, so one choice flips it to true and
  // the message reports the new state.
  EXPECT_THAT(received(5), ElementsAre(Json{{"id", "mute"}, {"checked", true}}));
  // The entry is looked up afresh, since the check has to be visible in the menu the icon shows
  // now and not just in the message.
  EXPECT_TRUE(entry(icon.shown.menu->items, "Mute")->checked);

  ASSERT_EQ(run("menu|append", {{"rid", menu}, {"items", {{{"text", "Later"}}}}}), Json());
  EXPECT_THAT(labels(icon.shown.menu->items), ElementsAre("Quit", "Mute", "Later"));

  choose(icon, "Quit");
  // The program's handler gets the same choices as the page, in the order they were made; the
  // fixture records their ids.
  EXPECT_THAT(dispatched, ElementsAre("mute", "quit"));

  // Another menu replaces it; changes to the old one no longer reach the icon.
  const ResourceId next = make("menu", {{"items", {{{"text", "Next"}}}}});
  ASSERT_EQ(run("tray|set_menu", {{"rid", rid}, {"menu", next}}), Json());
  // The replaced menu is still a live resource of the page, so appending to it succeeds even
  // though no icon shows it.
  ASSERT_EQ(run("menu|append", {{"rid", menu}, {"items", {{{"text", "Ignored"}}}}}), Json());
  EXPECT_THAT(labels(icon.shown.menu->items), ElementsAre("Next"));
}

TEST_F(TrayCommands, SettersChangeTheShownIcon) {
  const ResourceId rid = newIcon({{"tooltip", "before"}})["rid"];
  const ResourceId menu = make("menu", {{"items", {{{"text", "One"}}}}});
  // One reference serves the whole test because the setters change the existing icon in place
  // instead of building another.
  auto& shown = lastIcon().shown;
  // Adds the rid to a copy of the arguments and expects null, the answer of a setter that
  // succeeded.
  const auto set = [&](const std::string& command, const Json& arguments) {
    Json body = arguments;
    body["rid"] = rid;
    EXPECT_EQ(run("tray|" + command, body), Json()) << command;
  };
  set("set_tooltip", {{"tooltip", "after"}});
  EXPECT_EQ(shown.tooltip, "after");
  set("set_tooltip", {{"tooltip", nullptr}});
  // Null clears the tooltip to no value at all, which differs from an empty string.
  EXPECT_EQ(shown.tooltip, std::nullopt);
  set("set_title", {{"title", "Title"}});
  EXPECT_EQ(shown.title, "Title");
  set("set_visible", {{"visible", false}});
  EXPECT_FALSE(shown.visible);
  set("set_show_menu_on_left_click", {{"showMenuOnLeftClick", false}});
  EXPECT_FALSE(shown.menuOnLeftClick);
  set("set_icon", {{"icon", kPixel}});
  EXPECT_TRUE(shown.image);
  set("set_icon", {{"icon", nullptr}});
  EXPECT_FALSE(shown.image);
  set("set_menu", {{"menu", menu}});
  ASSERT_TRUE(shown.menu);
  EXPECT_THAT(labels(shown.menu->items), ElementsAre("One"));
  set("set_menu", {{"menu", nullptr}});
  EXPECT_FALSE(shown.menu);
  // A menu no longer shown no longer re-renders the icon.
  ASSERT_EQ(run("menu|append", {{"rid", menu}, {"items", {{{"text", "Two"}}}}}), Json());
  // If the icon still listened to the detached menu, the append would have brought a menu back
  // here.
  EXPECT_FALSE(shown.menu);

  // Without meaning here: answered null, nothing changes.
  set("set_temp_dir_path", {{"tempDirPath", "/tmp/icons"}});
  set("set_icon_as_template", {{"iconAsTemplate", true}});
  EXPECT_FALSE(shown.image);
}

TEST_F(TrayCommands, IdsAreFoundWithinTheCallersPageOnly) {
  const Json mine = newIcon({{"id", "sync"}});
  // The lookup answers the same object as the creation did, id and rid alike.
  EXPECT_EQ(run("tray|get_by_id", {{"id", "sync"}}), mine);
  // An unknown id is answered with null and not with an error, unlike remove_by_id further down.
  EXPECT_EQ(run("tray|get_by_id", {{"id", "sync"}}, "other"), Json());
  EXPECT_EQ(failure("tray|new", {{"options", {{"id", "sync"}}}}),
            "a tray icon with id \"sync\" already exists");
  const Json theirs = newIcon({{"id", "sync"}}, {}, "other");
  // The next check depends on this: with equal rids, set_title from "main" would hit its own icon
  // instead of being refused.
  EXPECT_NE(theirs["rid"], mine["rid"]);
  EXPECT_EQ(failure("tray|set_title", {{"rid", theirs["rid"]}, {"title", "x"}}),
            "invalid args `rid` for command `set_title`: no tray icon with rid " +
                std::to_string(theirs["rid"].get<ResourceId>()));

  EXPECT_EQ(run("tray|remove_by_id", {{"id", "sync"}}), Json());
  // Both icons are called sync, so the flags show that the removal went by the caller's page and
  // not by the id alone.
  EXPECT_TRUE(tray.icons[0]->removed);
  EXPECT_FALSE(tray.icons[1]->removed);
  EXPECT_EQ(run("tray|get_by_id", {{"id", "sync"}}), Json());
  EXPECT_EQ(failure("tray|remove_by_id", {{"id", "sync"}}), "no tray icon with id \"sync\"");
  // The id is free again.
  EXPECT_EQ(newIcon({{"id", "sync"}})["id"], "sync");
}

TEST_F(TrayCommands, IconsLeaveTheTrayWithTheirPage) {
  newIcon({{"id", "mine"}});
  newIcon({{"id", "theirs"}}, {}, "other");
  // Ends just the session of the second web view; "main" shares the window and must keep its icon.
  bridge->endSession(shell::Label{"other"});
  EXPECT_FALSE(tray.icons[0]->removed);
  EXPECT_TRUE(tray.icons[1]->removed);
}

TEST_F(TrayCommands, AfterTheTrayWasClearedSettersSayTheIconIsGone) {
  const ResourceId rid = newIcon({{"id", "sync"}})["rid"];
  // The tray drops the icon without the page taking part, so the page's rid still resolves. That
  // is why the error names the icon and does not say that the rid is unknown.
  tray.removeAll();
  EXPECT_EQ(failure("tray|set_title", {{"rid", rid}, {"title", "x"}}),
            "the tray icon sync has been removed");
}

TEST_F(TrayCommands, AnIconThePageCannotHoldNeverReachesTheTray) {
  const auto fillers = fillResources(0);
  EXPECT_EQ(failure("tray|new", {{"options", {{"id", "sync"}}}}), kTooManyResources);
  // Since removed icons stay in the list, an empty list proves that the icon was not built and
  // then withdrawn.
  EXPECT_THAT(tray.icons, IsEmpty());
  // The refused attempt must not leave its id registered either.
  EXPECT_EQ(run("tray|get_by_id", {{"id", "sync"}}), Json());

  // Closing one filler frees one slot, exactly what the next icon needs.
  ASSERT_TRUE(session->resources().close(fillers.front()));
  EXPECT_EQ(newIcon({{"id", "sync"}})["id"], "sync");
  EXPECT_EQ(tray.icons.size(), 1u);
}

TEST_F(TrayCommands, AWebViewHoldsAFewLiveIconsAndAFloodBuildsNoMore) {
  const std::size_t limit = bridge::limits::kTrayIcons;
  std::vector<Json> icons;
  // The ids run from "0" to "3" with the limit of 4 that the error texts below spell out; changing
  // the limit means changing those texts too.
  for (std::size_t i = 0; i < limit; ++i) icons.push_back(newIcon({{"id", std::to_string(i)}}));
  for (int i = 0; i < 300; ++i) {
    // No id is sent, so a duplicate id cannot be the reason for the refusal.
    ASSERT_EQ(failure("tray|new", {{"options", Json::object()}}),
              "too many tray icons in this web view (limit 4)");
  }
  EXPECT_EQ(tray.icons.size(), limit) << "a refused icon never reaches the tray";
  // Another web view's icons are counted on their own.
  EXPECT_TRUE(newIcon({}, {}, "other").contains("rid"));
  // An icon that goes, by its id or as a resource, makes room for one more.
  EXPECT_EQ(run("tray|remove_by_id", {{"id", "0"}}), Json());
  EXPECT_TRUE(newIcon({{"id", "again"}}).contains("rid"));
  EXPECT_EQ(failure("tray|new", {{"options", Json::object()}}),
            "too many tray icons in this web view (limit 4)");
  // Closes the icon with id "1" as a plain resource, without a tray command, and its place must be
  // counted as free all the same.
  ASSERT_TRUE(session->resources().close(icons[1]["rid"].get<ResourceId>()));
  EXPECT_TRUE(newIcon().contains("rid"));
}

TEST_F(TrayCommands, BadArgumentsAreRefusedAndBuildNothing) {
  // A live resource of the wrong type: its rid resolves for the page, but it is neither a menu nor
  // a tray icon. The cases below use it in both roles.
  const ResourceId item = make("normal");
  const ResourceId rid = newIcon()["rid"];
  // The count is 1 here, well under the icon limit, so each refusal comes from the arguments.
  const std::size_t built = tray.icons.size();
  struct Case {
    std::string command;
    Json body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"new",
       {{"options", {{"menu", item}}}},
       "the normal item with rid " + std::to_string(item) + " is not a menu or a submenu"},
      {"new",
       {{"options", {{"menu", 999999}}}},
       "invalid args `options` for command `new`: menu: no menu or menu item with rid 999999"},
      {"new",
       {{"options", {{"tooltip", 3}}}},
       "invalid args `options` for command `new`: tooltip: expected a string, got number"},
      {"new",
       {{"options", {{"showMenuOnLeftClick", "yes"}}}},
       "invalid args `options` for command `new`: showMenuOnLeftClick: expected a boolean"},
      {"new",
       {{"options", {{"icon", {{"width", 2}}}}}},
       "invalid args `options` for command `new`: icon: "},
      {"new",
       {{"options", "sync"}},
       "invalid args `options` for command `new`: expected an object"},
      {"set_visible", {{"rid", rid}}, "command set_visible missing required key visible"},
      {"set_menu", {{"rid", rid}, {"menu", item}}, "is not a menu or a submenu"},
      {"set_title",
       {{"rid", item}, {"title", "x"}},
       "invalid args `rid` for command `set_title`: no tray icon with rid " + std::to_string(item)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    // The match is by substring, so a case may give just the stable part of its message, as the
    // icon case does with its prefix.
    EXPECT_THAT(failure("tray|" + c.command, c.body), HasSubstr(c.error));
  }
  EXPECT_EQ(tray.icons.size(), built);

  const std::size_t held = session->resources().size();
  // From here the fake tray itself fails. The request has no options key and still gets as far as
  // the tray, whose error text reaches the page unchanged.
  tray.failWith = "no session bus";
  EXPECT_EQ(failure("tray|new", Json::object()), "no session bus");
  // A failed build must leave no resource behind, or repeated failures would use up the page's
  // limit.
  EXPECT_EQ(session->resources().size(), held);
}

}  // namespace
}  // namespace selvaro::modules::testing
