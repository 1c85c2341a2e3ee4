// The `menu` commands: building and editing item trees, their ownership by the calling page,
// showing them as pop-ups and menu bars, and where a choice goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "unit/menu_tray_modules/modules_fixture.hpp"

namespace selvaro::modules::testing {
namespace {

using selvaro::testing::FakeMenus;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Two views of a menu meet here: `itemIds` asks the commands what the page's menu holds now, while
// `choose` works on what the fake recorded when a pop-up was shown. The two can differ once the
// page edits the menu.
class MenuCommands : public ModulesFixture {
 protected:
  // The ids of a menu's items, top to bottom.
  std::vector<std::string> itemIds(ResourceId menu) {
    std::vector<std::string> ids;
    for (const auto& item : run("menu|items", {{"rid", menu}})) ids.push_back(item["id"]);
    return ids;
  }
  // Chooses the entry with this label in the menu the page showed last as a pop-up.
  void choose(const std::string& label) {
    // A fatal failure in here returns from this helper only, not from the test that called it, so
    // the caller's next expectations still run.
    ASSERT_FALSE(menus.popups.empty());
    const auto& shown = menus.popups.back();
    const auto* item = entry(shown.menu.items, label);
    ASSERT_NE(item, nullptr) << label;
    // The event carries the entry's own id, taken from the shown menu. The label only serves to
    // find it.
    shown.onChosen(shell::MenuEvent{item->id});
  }
};

// An item made without an id uses its rid as text: rid 7 would give the id "7". Rids are distinct
// for each new item.
TEST_F(MenuCommands, NewAnswersARidTheGivenOrAGeneratedIdAndTheKind) {
  const Json named = run("menu|new", {{"kind", "normal"}, {"options", {{"id", "save"}}}});
  EXPECT_EQ(named["id"], "save");
  EXPECT_EQ(named["kind"], "normal");
  const Json unnamed = run("menu|new", {{"kind", "menu"}});
  EXPECT_EQ(unnamed["id"], std::to_string(unnamed["rid"].get<ResourceId>()));
  EXPECT_NE(unnamed["rid"], named["rid"]);

  // A predefined item given no text answers with its standard label.
  const Json copy = run("menu|new", {{"kind", "predefined"}, {"options", {{"item", "selectAll"}}}});
  EXPECT_EQ(run("menu|text", {{"rid", copy["rid"]}}), "Select All");
}

TEST_F(MenuCommands, InlineItemsAreMadeAsResourcesOfTheCaller) {
  const ResourceId existing = make("normal", {{"id", "old"}, {"text", "Old"}});
  // The list mixes the forms an entry can take: an object to be made on the spot, the bare rid of
  // an item the page already has, and a submenu with a list of its own. An inline object may leave
  // out its kind, which `new` itself demands.
  const ResourceId menu =
      make("menu", {{"items",
                     {{{"id", "open"}, {"text", "Open"}},
                      existing,
                      {{"kind", "check"}, {"id", "bold"}, {"text", "Bold"}, {"checked", true}},
                      {{"kind", "submenu"},
                       {"id", "more"},
                       {"text", "More"},
                       {"items", {{{"kind", "predefined"}, {"item", "copy"}}}}}}}});
  // The answers keep the order of the list. The existing item comes back under the rid it had, so
  // it was put in rather than copied, and each inline item has a rid that the other commands
  // accept.
  const Json items = run("menu|items", {{"rid", menu}});
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[1]["rid"], existing);
  EXPECT_EQ(items[2]["kind"], "check");
  EXPECT_EQ(run("menu|is_checked", {{"rid", items[2]["rid"]}}), true);
  EXPECT_EQ(run("menu|text", {{"rid", items[0]["rid"]}}), "Open");
  const Json inner = run("menu|items", {{"rid", items[3]["rid"]}});
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0]["kind"], "predefined");
  EXPECT_EQ(run("menu|text", {{"rid", inner[0]["rid"]}}), "Copy");
}

// The steps build on one another: append gives a; prepend gives b, a; inserting c and d at 1 gives
// b, c, d, a. `items` may be a single rid, an array, or a mix of rids and inline objects, and
// several entries keep their order.
TEST_F(MenuCommands, AppendPrependInsertAndRemoveEditTheItemsInOrder) {
  const ResourceId menu = make("menu");
  const auto item = [&](const std::string& id) { return make("normal", {{"id", id}}); };
  const ResourceId a = item("a"), b = item("b"), c = item("c");
  EXPECT_EQ(run("menu|append", {{"rid", menu}, {"items", a}}), Json());
  EXPECT_EQ(run("menu|prepend", {{"rid", menu}, {"items", Json::array({b})}}), Json());
  EXPECT_EQ(run("menu|insert", {{"rid", menu}, {"items", {c, {{"id", "d"}}}}, {"position", 1}}),
            Json());
  EXPECT_THAT(itemIds(menu), ElementsAre("b", "c", "d", "a"));

  // Removal by rid answers null, while removal by position answers the item taken out. A position
  // past the end is no error for remove_at: with two items left, position 2 answers null and
  // changes nothing. The insert further down is stricter and refuses position 3.
  EXPECT_EQ(run("menu|remove", {{"rid", menu}, {"item", c}}), Json());
  EXPECT_THAT(itemIds(menu), ElementsAre("b", "d", "a"));
  EXPECT_EQ(run("menu|remove_at", {{"rid", menu}, {"position", 0}})["id"], "b");
  EXPECT_EQ(run("menu|remove_at", {{"rid", menu}, {"position", 2}}), Json());
  EXPECT_THAT(itemIds(menu), ElementsAre("d", "a"));

  EXPECT_EQ(failure("menu|remove", {{"rid", menu}, {"item", c}}),
            "the normal item with rid " + std::to_string(c) + " is not in the menu with rid " +
                std::to_string(menu));
  EXPECT_EQ(failure("menu|insert", {{"rid", menu}, {"items", c}, {"position", 3}}),
            "position 3 is past the end of the menu with rid " + std::to_string(menu) +
                ", which holds 2 items");
  // A removed item lives on as long as the page holds it.
  EXPECT_EQ(run("menu|text", {{"rid", b}}), "");
}

// An item sits in one menu at a time, so appending it elsewhere takes it out of the old one
// without a separate remove. The old menu is shown as a window's bar, so the test sees the move in
// the page's list and in what is on screen.
TEST_F(MenuCommands, AnItemAddedToAnotherMenuMovesThereAndBothShowIt) {
  const ResourceId item = make("normal", {{"id", "moving"}, {"text", "Moving"}});
  const ResourceId from = make("menu", {{"items", {item, {{"id", "stays"}, {"text", "Stays"}}}}});
  const ResourceId to = make("menu");
  ASSERT_EQ(run("menu|set_as_window_menu", {{"rid", from}}), Json());
  const auto bar = menus.barOf(shell::Label{"main"});
  ASSERT_TRUE(bar);

  ASSERT_EQ(run("menu|append", {{"rid", to}, {"items", item}}), Json());
  EXPECT_THAT(itemIds(from), ElementsAre("stays"));
  EXPECT_THAT(itemIds(to), ElementsAre("moving"));
  EXPECT_THAT(labels(bar->menu.items), ElementsAre("Stays"));
  // The menu it left no longer follows it.
  const int updates = bar->updates;
  // The update count was read after the append, because the move itself may update the bar. From
  // here a change to the item must leave the count alone.
  ASSERT_EQ(run("menu|set_text", {{"rid", item}, {"text", "Moved"}}), Json());
  EXPECT_EQ(bar->updates, updates);
}

// The tree under test is a menu holding a submenu and an item, with a second submenu inside the
// first. Each command below must fail and leave that tree as it is.
TEST_F(MenuCommands, RefusesWhatWouldBreakTheTreeAndChangesNothing) {
  const ResourceId menu = make("menu");
  const ResourceId outer = make("submenu", {{"text", "Outer"}});
  const ResourceId inner = make("submenu", {{"text", "Inner"}});
  const ResourceId item = make("normal");
  ASSERT_EQ(run("menu|append", {{"rid", menu}, {"items", {outer, item}}}), Json());
  ASSERT_EQ(run("menu|append", {{"rid", outer}, {"items", inner}}), Json());

  struct Case {
    std::string command;
    Json body;
    std::string error;
  };
  // Loops are tried at three depths: a submenu into itself, into its own child, and into a new
  // inline submenu bound for that child. The last one is found only if the check also goes down
  // into inline entries. Items made in this table exist before the loop runs, so those refusals
  // are about the tree and not about an unknown rid.
  const std::vector<Case> cases = {
      {"append", {{"rid", menu}, {"items", make("menu")}}, "use a submenu"},
      {"append", {{"rid", outer}, {"items", outer}}, "cannot be put inside itself"},
      {"append", {{"rid", inner}, {"items", outer}}, "cannot be put inside itself"},
      {"append",
       {{"rid", inner},
        {"items", Json::array({Json{{"kind", "submenu"}, {"items", Json::array({outer})}}})}},
       "cannot be put inside itself"},
      {"append", {{"rid", menu}, {"items", item}}, "is already in the menu"},
      {"append", {{"rid", outer}, {"items", {item, item}}}, "is listed twice"},
      {"append", {{"rid", item}, {"items", make("normal")}}, "is not a menu or a submenu"},
      {"items", {{"rid", item}}, "is not a menu or a submenu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    EXPECT_THAT(failure("menu|" + c.command, c.body), HasSubstr(c.error));
  }
  // The counts are those from before the refused commands: two in the menu, one in the outer
  // submenu, none in the inner one.
  EXPECT_EQ(run("menu|items", {{"rid", menu}}).size(), 2u);
  EXPECT_EQ(run("menu|items", {{"rid", outer}}).size(), 1u);
  EXPECT_EQ(run("menu|items", {{"rid", inner}}).size(), 0u);
}

// Checks that a command needing several resources is all or nothing: when the limit stops it, no
// new item stays behind and no existing item has changed its menu.
TEST_F(MenuCommands, WhatWouldPassTheResourceLimitIsMadeNotAtAllAndMovesNothing) {
  const ResourceId item = make("normal", {{"id", "moving"}});
  const ResourceId holder = make("menu", {{"items", {item}}});
  const ResourceId target = make("menu");
  // Leaves room for two more resources, one fewer than the commands below need.
  auto fillers = fillResources(2);
  const std::size_t held = session->resources().size();
  // Three new nodes each, the second of them taking `item` along: two would fit before the third
  // is refused.
  const Json entries = {
      {{"kind", "submenu"}, {"id", "sub"}, {"items", {item}}}, {{"id", "a"}}, {{"id", "b"}}};
  struct Case {
    std::string command;
    Json body;
  };
  // For `new` the menu itself counts too: the menu, "sub" and "a" make three. The rid inside "sub"
  // needs no new place, as that item already exists.
  const std::vector<Case> cases = {
      {"new", {{"kind", "menu"}, {"options", {{"items", {entries[0], entries[1]}}}}}},
      {"append", {{"rid", target}, {"items", entries}}},
      {"insert", {{"rid", target}, {"items", entries}, {"position", 0}}},
      {"create_default", Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(failure("menu|" + c.command, c.body), kTooManyResources);
    // The count has to be back at its old value after each case, or a half-made tree would use up
    // the room and spoil the cases after it.
    EXPECT_EQ(session->resources().size(), held);
  }
  // "sub", which would have taken the item along, comes first in the list, so the move must wait
  // until everything is known to fit.
  EXPECT_THAT(itemIds(holder), ElementsAre("moving"));
  EXPECT_THAT(itemIds(target), IsEmpty());

  // With room for all three, the same command goes through.
  ASSERT_TRUE(session->resources().close(fillers.back()));
  ASSERT_EQ(run("menu|append", cases[1].body), Json());
  EXPECT_THAT(itemIds(target), ElementsAre("sub", "a", "b"));
  EXPECT_THAT(itemIds(holder), IsEmpty());

  // Full now: a menu bar is never shown for a menu the page could not hold.
  EXPECT_EQ(failure("menu|set_as_window_menu", {{"rid", target}}), kTooManyResources);
  EXPECT_THAT(menus.bars, IsEmpty());
  // The bar takes a resource of its own besides the menu's, so it needs one more place.
  ASSERT_TRUE(session->resources().close(fillers.front()));
  ASSERT_EQ(run("menu|set_as_window_menu", {{"rid", target}}), Json());
  EXPECT_TRUE(menus.barOf(shell::Label{"main"}));
}

// Levels count the outer menu and the leaf as well. The limit has to hold for trees given inline,
// for rids put under new submenus, and for appends to menus that already sit inside others.
TEST_F(MenuCommands, MenusNestAtMostSixteenLevelsHoweverTheyAreBuilt) {
  // Sixteen levels: the menu, fourteen submenus, an item.
  Json nested = Json{{"text", "leaf"}};
  // The leaf, 14 submenus around it and the menu made below come to exactly 16, the deepest tree
  // accepted.
  for (int level = 0; level < 14; ++level) {
    nested = Json{{"kind", "submenu"}, {"items", Json::array({nested})}};
  }
  const ResourceId deepest = make("menu", {{"items", Json::array({nested})}});
  // One more submenu puts the leaf on level 17. The path in the message has fifteen `items[0]`
  // steps, which lead to the submenu on level 16, and names the `items` that would start level 17.
  EXPECT_EQ(failure("menu|new",
                    {{"kind", "menu"},
                     {"options",
                      {{"items", Json::array({Json{{"kind", "submenu"}, {"items", {nested}}}})}}}}),
            "invalid args `options` for command `new`: items[0].items[0].items[0].items[0]."
            "items[0].items[0].items[0].items[0].items[0].items[0].items[0].items[0].items[0]."
            "items[0].items[0].items: menus nest at most 16 levels deep");

  // Built one call at a time, or by putting a deep menu into a deep menu.
  const Json inner = run("menu|items", {{"rid", deepest}})[0];
  // The subtree reused here is 15 levels high, 14 submenus and the leaf. Under a new submenu in a
  // new menu that makes 17.
  EXPECT_EQ(failure("menu|new",
                    {{"kind", "menu"},
                     {"options", {{"items", {{{"kind", "submenu"}, {"items", {inner["rid"]}}}}}}}}),
            "menus nest at most 16 levels deep");
  const ResourceId holder = make("submenu");
  const ResourceId top = make("menu", {{"items", {holder}}});
  // The holder and the subtree alone would make 16 and fit. The menu above the holder brings it to
  // 17, so the depth must be counted from the root of the tree and not from the item appended to.
  EXPECT_EQ(failure("menu|append", {{"rid", holder}, {"items", inner["rid"]}}),
            "menus nest at most 16 levels deep");
  EXPECT_EQ(run("menu|items", {{"rid", top}}).size(), 1u);
  EXPECT_EQ(run("menu|items", {{"rid", holder}}).size(), 0u);
}

// The search goes down into submenus, and the rid it answers works with the other commands. An id
// that is nowhere in the menu answers null instead of an error.
TEST_F(MenuCommands, GetFindsAnItemByIdAnywhereInside) {
  const ResourceId menu =
      make("menu", {{"items",
                     {{{"id", "top"}},
                      {{"kind", "submenu"}, {"items", {{{"id", "deep"}, {"text", "Deep"}}}}}}}});
  const Json deep = run("menu|get", {{"rid", menu}, {"id", "deep"}});
  EXPECT_EQ(run("menu|text", {{"rid", deep["rid"]}}), "Deep");
  EXPECT_EQ(run("menu|get", {{"rid", menu}, {"id", "missing"}}), Json());
}

// First each setter is used on a kind that has the property and, where a getter exists, read back.
// Then each property is asked of a kind that lacks it.
TEST_F(MenuCommands, PropertiesReadBackWhereTheKindHasThem) {
  const ResourceId check = make("check", {{"text", "Bold"}});
  const ResourceId icon = make("icon", {{"text", "Logo"}});
  const ResourceId submenu = make("submenu", {{"text", "More"}});
  const ResourceId separator = make("predefined", {{"item", "separator"}});
  const ResourceId menu = make("menu");

  EXPECT_EQ(run("menu|set_text", {{"rid", check}, {"text", "Italic"}}), Json());
  EXPECT_EQ(run("menu|text", {{"rid", check}}), "Italic");
  EXPECT_EQ(run("menu|set_enabled", {{"rid", submenu}, {"enabled", false}}), Json());
  EXPECT_EQ(run("menu|is_enabled", {{"rid", submenu}}), false);
  EXPECT_EQ(run("menu|set_checked", {{"rid", check}, {"checked", true}}), Json());
  EXPECT_EQ(run("menu|is_checked", {{"rid", check}}), true);
  EXPECT_EQ(run("menu|set_accelerator", {{"rid", check}, {"accelerator", "Ctrl+B"}}), Json());
  // A 1x1 icon needs exactly 1 x 1 x 4 = 4 bytes of rgba. A null icon is accepted as well and is
  // not treated as a missing argument.
  EXPECT_EQ(run("menu|set_icon",
                {{"rid", icon}, {"icon", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}}}),
            Json());
  EXPECT_EQ(run("menu|set_icon", {{"rid", icon}, {"icon", nullptr}}), Json());

  const auto rid = [](ResourceId id) { return std::to_string(id); };
  struct Case {
    std::string command;
    Json body;
    std::string error;
  };
  // The messages name the kind along with the rid, and a predefined separator is called
  // "separator" rather than by its general kind. An empty menu is a useful subject here, as it has
  // neither a text nor an enabled state.
  const std::vector<Case> cases = {
      {"text", {{"rid", menu}}, "the menu with rid " + rid(menu) + " has no text"},
      {"set_text",
       {{"rid", separator}, {"text", "x"}},
       "the separator with rid " + rid(separator) + " has no text"},
      {"is_enabled",
       {{"rid", menu}},
       "the menu with rid " + rid(menu) + " cannot be enabled or disabled"},
      {"is_checked",
       {{"rid", icon}},
       "the icon item with rid " + rid(icon) + " is not a check item"},
      {"set_accelerator",
       {{"rid", submenu}, {"accelerator", "F2"}},
       "the submenu with rid " + rid(submenu) + " has no accelerator"},
      {"set_icon",
       {{"rid", check}, {"icon", nullptr}},
       "the check item with rid " + rid(check) + " is not an icon item"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure("menu|" + c.command, c.body), c.error);
  }
}

// A message names the argument and the command, then the path inside the argument, so a fault in a
// nested entry reads `items[0].text`. A required key that is absent has its own wording.
TEST_F(MenuCommands, BadArgumentsGetTheArgumentsNameAndReason) {
  const ResourceId menu = make("menu");
  struct Case {
    std::string command;
    Json body;
    std::string error;
  };
  // A predefined item cannot do without options, since they say which item it is; a normal item or
  // a menu can. The rids fail in two ways: -1 is no valid rid at all, while 999999 is valid but
  // belongs to nothing.
  const std::vector<Case> cases = {
      {"new",
       {{"kind", "button"}},
       "invalid args `kind` for command `new`: unknown kind \"button\", expected menu, normal, "
       "check, icon, submenu or predefined"},
      {"new", Json::object(), "command new missing required key kind"},
      {"new", {{"kind", "predefined"}}, "command new missing required key options"},
      {"new",
       {{"kind", "predefined"}, {"options", {{"item", "print"}}}},
       "invalid args `options` for command `new`: item: unknown predefined item \"print\""},
      {"new",
       {{"kind", "normal"}, {"options", {{"text", 5}}}},
       "invalid args `options` for command `new`: text: expected a string, got number"},
      {"new",
       {{"kind", "normal"}, {"options", {{"id", ""}}}},
       "invalid args `options` for command `new`: id: must not be empty"},
      {"new",
       {{"kind", "normal"}, {"options", {{"items", Json::array()}}}},
       "invalid args `options` for command `new`: items: only a menu or a submenu has items"},
      {"new",
       {{"kind", "menu"}, {"options", {{"items", {{{"text", true}}}}}}},
       "invalid args `options` for command `new`: items[0].text: expected a string, got boolean"},
      {"new",
       {{"kind", "menu"}, {"options", {{"items", {"open"}}}}},
       "invalid args `options` for command `new`: items[0]: expected a rid or an object, got "
       "string"},
      {"new",
       {{"kind", "normal"}, {"options", {{"accelerator", "Ctrl+Foo"}}}},
       "invalid args `options` for command `new`: accelerator: \"Ctrl+Foo\": unknown key "
       "\"Foo\""},
      {"new",
       {{"kind", "normal"}, {"handler", "channel-1"}},
       "invalid args `handler` for command `new`: invalid channel string"},
      {"text",
       {{"rid", 999999}},
       "invalid args `rid` for command `text`: no menu or menu item with rid 999999"},
      {"text", {{"rid", -1}}, "invalid args `rid` for command `text`: invalid value: -1"},
      {"append",
       {{"rid", menu}, {"items", 999999}},
       "invalid args `items` for command `append`: no menu or menu item with rid 999999"},
      {"popup",
       {{"rid", menu}, {"at", {{"x", "left"}, {"y", 3}}}},
       "invalid args `at` for command `popup`: expected {x, y} with numbers of logical pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    // Compares only the start, so a message may go on after the text listed here.
    EXPECT_THAT(failure("menu|" + c.command, c.body), StartsWith(c.error));
  }
  // The pop-up with the bad position was refused before anything was shown.
  EXPECT_THAT(menus.popups, IsEmpty());
}

// The last argument of `run` and `failure` names the calling page. A rid held by another page gets
// the same answer as one that does not exist, whether it is the target or an item to be added.
TEST_F(MenuCommands, APageReachesOnlyItsOwnMenusAndTheyGoWithItsWebView) {
  const ResourceId menu = make("menu", {{"items", {{{"text", "Mine"}}}}});
  EXPECT_EQ(failure("menu|items", {{"rid", menu}}, "other"),
            "invalid args `rid` for command `items`: no menu or menu item with rid " +
                std::to_string(menu));
  const ResourceId theirs = run("menu|new", {{"kind", "normal"}}, "other")["rid"];
  EXPECT_THAT(failure("menu|append", {{"rid", menu}, {"items", theirs}}),
              HasSubstr("no menu or menu item with rid " + std::to_string(theirs)));

  // Ending a session drops what that page held and nothing else: the other page goes from one
  // resource to none, while the first page's menu keeps its item.
  EXPECT_EQ(other->resources().size(), 1u);
  bridge->endSession(shell::Label{"other"});
  EXPECT_EQ(other->resources().size(), 0u);
  EXPECT_EQ(run("menu|items", {{"rid", menu}}).size(), 1u);
}

// Handlers sit at three levels: channel 5 on the menu, 6 on the "File" submenu and 7 on "Save".
// That lets the test follow a choice outward from the item.
TEST_F(MenuCommands, APopupReportsTheChoiceToTheItemAndEveryMenuAroundIt) {
  const ResourceId menu = make("menu",
                               {{"items",
                                 {{{"kind", "submenu"},
                                   {"text", "File"},
                                   {"handler", channelArgument(6)},
                                   {"items",
                                    {{{"id", "save"},
                                      {"text", "Save"},
                                      {"accelerator", "CmdOrCtrl+S"},
                                      {"handler", channelArgument(7)}},
                                     {{"kind", "check"}, {"id", "wrap"}, {"text", "Wrap"}}}}},
                                  {{"kind", "predefined"}, {"item", "separator"}},
                                  {{"kind", "predefined"}, {"item", "services"}},
                                  {{"id", "plain"}, {"text", "Plain"}, {"enabled", false}}}}},
                               5);
  // Fractional positions are accepted and reach the pop-up as whole pixels, 10.4 as 10.
  ASSERT_EQ(run("menu|popup", {{"rid", menu}, {"at", {{"x", 10.4}, {"y", 20}}}}), Json());
  ASSERT_EQ(menus.popups.size(), 1u);
  const auto& shown = menus.popups[0];
  EXPECT_EQ(shown.window, shell::Label{"main"});
  ASSERT_TRUE(shown.at);
  EXPECT_EQ(shown.at->x, 10);
  EXPECT_EQ(shown.at->y, 20);
  // The macOS-only entry is left out; the separator stays.
  ASSERT_EQ(shown.menu.items.size(), 3u);
  EXPECT_EQ(shown.menu.items[1].kind, shell::MenuItemKind::Separator);
  EXPECT_FALSE(shown.menu.items[2].enabled);
  const auto* save = entry(shown.menu.items, "Save");
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->accelerator, (shell::Accelerator{.control = true, .key = "s"}));

  // The same message goes to the item and to each menu around it, and the id reaches the program's
  // handlers once, not once per level.
  choose("Save");
  const Json saved{{"id", "save"}};
  EXPECT_THAT(received(7), ElementsAre(saved));
  EXPECT_THAT(received(6), ElementsAre(saved));
  EXPECT_THAT(received(5), ElementsAre(saved));
  EXPECT_THAT(dispatched, ElementsAre("save"));

  // A check item flips when chosen, and says how it ended up.
  choose("Wrap");
  // "Wrap" has no handler of its own, so its message is read at the menu, where it follows the one
  // from "Save". Only the check item's message carries `checked`.
  EXPECT_EQ(received(5).back(), (Json{{"id", "wrap"}, {"checked", true}}));
  const Json wrap = run("menu|get", {{"rid", menu}, {"id", "wrap"}});
  EXPECT_EQ(run("menu|is_checked", {{"rid", wrap["rid"]}}), true);
}

// Without `at` the request carries no position, rather than a zero one that would mean a corner.
TEST_F(MenuCommands, PopupsOpenInTheNamedWindowAtThePointerByDefault) {
  const ResourceId menu = make("menu", {{"items", {{{"text", "Copy it"}}}}});
  ASSERT_EQ(run("menu|popup", {{"rid", menu}, {"window", "settings"}}), Json());
  EXPECT_EQ(menus.popups.back().window, shell::Label{"settings"});
  EXPECT_FALSE(menus.popups.back().at);

  // Makes the fake refuse. Its message must reach the page unchanged, without the wording used for
  // invalid arguments.
  menus.failWith = "window \"nowhere\" not found";
  EXPECT_EQ(failure("menu|popup", {{"rid", menu}, {"window", "nowhere"}}),
            "window \"nowhere\" not found");
}

// Ids chosen by the page are passed on as they are, whatever the label: "Leave" gives "quit".
TEST_F(MenuCommands, QuitShowAndHideReachTheProgramsMenuHandlers) {
  const ResourceId menu =
      make("menu", {{"items",
                     {{{"id", "quit"}, {"text", "Leave"}},
                      {{"id", "show"}, {"text", "Show"}},
                      {{"id", "hide"}, {"text", "Hide"}},
                      {{"id", "exit"}, {"kind", "predefined"}, {"item", "quit"}}}}});
  ASSERT_EQ(run("menu|popup", {{"rid", menu}}), Json());
  // "Quit" finds the predefined entry by its standard label, as the entry whose id is "quit" is
  // labelled "Leave". The predefined one has the id "exit" but still dispatches "quit".
  for (const char* label : {"Leave", "Show", "Hide", "Quit"}) choose(label);
  // The predefined Quit quits whatever the page called it.
  EXPECT_THAT(dispatched, ElementsAre("quit", "show", "hide", "quit"));
}

// The page calls from one window and shows the menu in another, so the expected label proves that
// actions go to the window of the pop-up. A label given by the page, "Big", does not change what
// the entry does.
TEST_F(MenuCommands, PredefinedItemsActOnTheWindowTheMenuIsShownIn) {
  const ResourceId menu =
      make("menu", {{"items",
                     {{{"kind", "predefined"}, {"item", "copy"}},
                      {{"kind", "predefined"}, {"item", "fullscreen"}, {"text", "Big"}},
                      {{"kind", "predefined"},
                       {"item", "about"},
                       {"about", {{"name", "Selvaro"}, {"version", "1.0.0"}}}}}}});
  ASSERT_EQ(run("menu|popup", {{"rid", menu}, {"window", "settings"}}), Json());
  choose("Copy");
  choose("Big");
  choose("About Selvaro");
  const shell::Label settings{"settings"};
  // Exactly two actions are expected, because the about entry is recorded separately, with the
  // details the page gave. Its label was built from the name among them.
  EXPECT_THAT(menus.performed,
              ElementsAre(FakeMenus::Performed{settings, shell::WindowAction::Copy},
                          FakeMenus::Performed{settings, shell::WindowAction::Fullscreen}));
  ASSERT_EQ(menus.abouts.size(), 1u);
  EXPECT_EQ(menus.abouts[0].second.version, "1.0.0");
}

// The shown pop-up still lists the entry after the page has taken it out, as can happen while a
// pop-up is open. The choice is checked against the menu as it is now, so neither the menu's own
// handler nor the program hears of it.
TEST_F(MenuCommands, AChoiceOfAnEntryTheMenuNoLongerHoldsDoesNothing) {
  const ResourceId menu = make("menu", {{"items", {{{"id", "gone"}, {"text", "Gone"}}}}}, 5);
  ASSERT_EQ(run("menu|popup", {{"rid", menu}}), Json());
  ASSERT_EQ(run("menu|remove_at", {{"rid", menu}, {"position", 0}})["id"], "gone");
  choose("Gone");
  EXPECT_THAT(received(5), IsEmpty());
  EXPECT_THAT(dispatched, IsEmpty());
}

// Follows one bar through its life: it shows its menu's edits, is replaced by another menu's bar,
// and is taken down by a null rid. The last part ties a bar to the page that set it.
TEST_F(MenuCommands, AWindowMenuFollowsItsMenuIsReplacedAndGoesWithThePage) {
  const ResourceId first = make("menu", {{"items", {{{"id", "a"}, {"text", "A"}}}}}, 5);
  ASSERT_EQ(run("menu|set_as_window_menu", {{"rid", first}}), Json());
  const auto bar = menus.barOf(shell::Label{"main"});
  ASSERT_TRUE(bar);
  EXPECT_THAT(labels(bar->menu.items), ElementsAre("A"));

  const ResourceId item = run("menu|get", {{"rid", first}, {"id", "a"}})["rid"];
  ASSERT_EQ(run("menu|set_text", {{"rid", item}, {"text", "Renamed"}}), Json());
  ASSERT_EQ(run("menu|append", {{"rid", first}, {"items", {{{"text", "B"}}}}}), Json());
  // A change to an item and a change to the list both show in the same bar, with no second call to
  // set it.
  EXPECT_THAT(labels(bar->menu.items), ElementsAre("Renamed", "B"));
  // Takes the id from the updated bar, so choices must still find their item after the edits. The
  // message has the id "a", as renaming changed only the text.
  bar->onChosen(shell::MenuEvent{bar->menu.items[0].id});
  EXPECT_THAT(received(5), ElementsAre(Json{{"id", "a"}}));

  const ResourceId second = make("menu", {{"items", {{{"text", "Second"}}}}});
  ASSERT_EQ(run("menu|set_as_window_menu", {{"rid", second}}), Json());
  EXPECT_TRUE(bar->removed);
  const auto replaced = menus.barOf(shell::Label{"main"});
  ASSERT_TRUE(replaced);
  // The replaced bar no longer follows its menu.
  const int updates = bar->updates;
  // The item still belongs to the first menu, which exists but is no longer on show, so the count
  // read just before must not move.
  ASSERT_EQ(run("menu|set_text", {{"rid", item}, {"text", "Again"}}), Json());
  EXPECT_EQ(bar->updates, updates);

  // A null rid removes the bar and puts nothing in its place.
  ASSERT_EQ(run("menu|set_as_window_menu", {{"rid", nullptr}}), Json());
  EXPECT_TRUE(replaced->removed);
  EXPECT_FALSE(menus.barOf(shell::Label{"main"}));

  // The bar is in the "settings" window but belongs to the page "other". It must go when that
  // page's session ends, although nothing is done to the window.
  const ResourceId theirMenu = run("menu|new", {{"kind", "menu"}}, "other")["rid"];
  ASSERT_EQ(run("menu|set_as_window_menu", {{"rid", theirMenu}, {"window", "settings"}}, "other"),
            Json());
  const auto theirs = menus.barOf(shell::Label{"settings"});
  ASSERT_TRUE(theirs);
  bridge->endSession(shell::Label{"other"});
  EXPECT_TRUE(theirs->removed);
}

// These commands still check what they are given: a menu answers null, while a plain item is
// refused as it would be elsewhere. Nothing reaches the screen either way.
TEST_F(MenuCommands, MacOsOnlyMenuRolesAnswerNullAndShowNothing) {
  const ResourceId menu = make("menu");
  const ResourceId item = make("normal");
  for (const char* command :
       {"set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(run(std::string("menu|") + command, {{"rid", menu}}), Json());
    EXPECT_THAT(failure(std::string("menu|") + command, {{"rid", item}}),
                HasSubstr("is not a menu or a submenu"));
  }
  EXPECT_THAT(menus.popups, IsEmpty());
  EXPECT_THAT(menus.bars, IsEmpty());
}

// The result is an ordinary menu held by the page, so the usual command can set it as the window's
// bar.
TEST_F(MenuCommands, TheDefaultMenuIsAMenuBarOfStandardActions) {
  const Json menu = run("menu|create_default");
  ASSERT_EQ(menu["kind"], "menu");
  ASSERT_EQ(run("menu|set_as_window_menu", {{"rid", menu["rid"]}}), Json());
  const auto bar = menus.barOf(shell::Label{"main"});
  ASSERT_TRUE(bar);
  EXPECT_THAT(labels(bar->menu.items), ElementsAre("File", "Edit", "View", "Window", "Help"));
  // "Paste" is not among the top labels, so `entry` finds it inside one of the submenus. Choosing
  // it must act on the window that has the bar.
  const auto* paste = entry(bar->menu.items, "Paste");
  ASSERT_NE(paste, nullptr);
  bar->onChosen(shell::MenuEvent{paste->id});
  EXPECT_THAT(menus.performed,
              ElementsAre(FakeMenus::Performed{shell::Label{"main"}, shell::WindowAction::Paste}));
}

}  // namespace
}  // namespace selvaro::modules::testing
