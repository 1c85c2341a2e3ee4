// Menus and tray icons a page builds, in the real program: a pop-up menu and a menu bar the user
// clicks with the real pointer (XTest on the test display), and a tray icon a desktop host sees
// on the session bus beside the program's own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "e2e/page_menus/x_pointer.hpp"
#include "e2e/tray/tray_bus.hpp"
#include "support/e2e_fixture.hpp"

namespace selvaro::testing {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPage =
    "<!doctype html><html><head><title>Menus</title></head><body>menus</body></html>";

// Page script: `window.__heard[name]` collects what arrives on the channel `channel(name)`.
constexpr const char* kChannels = R"JS(
  const I = window.__BRIDGE_INTERNALS__;
  window.__heard = window.__heard || {};
  const channel = (name) => {
    window.__heard[name] = window.__heard[name] || [];
    return '__CHANNEL__:' + I.transformCallback((m) => window.__heard[name].push(m.message));
  };
)JS";

class PageMenusE2E : public E2ETest<> {
 protected:
  void SetUp() override { server_.page("/", kPage); }
  void TearDown() override {
    if (host_) {
      // GTK and GLib complain on standard error about widgets used wrongly.
      const std::string complaints = host_->stderrText();
      EXPECT_THAT(complaints, Not(HasSubstr("-WARNING **"))) << complaints;
      EXPECT_THAT(complaints, Not(HasSubstr("-CRITICAL **"))) << complaints;
    }
    E2ETest::TearDown();
  }

  // Every evaluation has the page's channels at hand.
  json eval(const std::string& body) { return E2EHost::eval(kChannels + body); }
  json heard(const std::string& name) {
    return eval("return window.__heard['" + name + "'] || [];");
  }
  // Waits until the page has heard `message` on the channel `name`.
  bool waitHeard(const std::string& name, const json& message) {
    return waitUntil([&] {
      for (const auto& got : heard(name)) {
        if (got == message) return true;
      }
      return false;
    });
  }

  // The entries of the open pop-up menu (`where` "popup") or of the menu bar ("bar"), once
  // there are some.
  json entries(const std::string& where) {
    json found;
    waitUntil([&] {
      auto shown = host_->request({{"op", "menus"}});
      found = shown ? (*shown)[where] : json();
      return found.is_array() && !found.empty();
    });
    return found;
  }
  static json entryLabelled(const json& shown, const std::string& label) {
    for (const auto& entry : shown) {
      if (entry["label"] == label) return entry;
    }
    return json();
  }
  // Points at the entry as a person would and clicks it. An open menu selects the entry under
  // the pointer, so there the click waits for that; a menu bar selects on the press.
  void click(const std::string& where, const std::string& label) {
    const json entry = entryLabelled(entries(where), label);
    ASSERT_FALSE(entry.is_null()) << "no entry " << label << " in the " << where;
    pointer.moveTo(entry["x"].get<int>() + entry["width"].get<int>() / 2,
                   entry["y"].get<int>() + entry["height"].get<int>() / 2);
    if (where == "popup") {
      ASSERT_TRUE(waitUntil([&] {
        return entryLabelled(entries(where), label).value("selected", false);
      })) << label
          << " never became selected under the pointer";
    }
    pointer.click();
  }

  XPointer pointer;
};

TEST_F(PageMenusE2E, APopupMenuReportsTheEntryTheUserClicks) {
  ASSERT_TRUE(pointer.usable()) << "no X display";
  startHost();
  const json made = eval(R"JS(
    const menu = await I.invoke('plugin:menu|new', {
      kind: 'menu',
      handler: channel('menu'),
      options: { items: [
        { id: 'first', text: 'First entry' },
        { id: 'second', text: 'Second entry', handler: channel('second') },
        { kind: 'check', id: 'wrap', text: 'Wrap lines' },
      ] },
    });
    await I.invoke('plugin:menu|popup', { rid: menu.rid, at: { x: 30, y: 30 } });
    return menu;
  )JS");
  ASSERT_EQ(made.value("kind", ""), "menu") << made.dump();

  click("popup", "Second entry");
  EXPECT_TRUE(waitHeard("second", {{"id", "second"}})) << heard("second").dump();
  EXPECT_TRUE(waitHeard("menu", {{"id", "second"}})) << heard("menu").dump();

  // The pointer now rests over the window: the next menu opens there and its check item flips.
  ASSERT_EQ(eval("return await I.invoke('plugin:menu|popup', { rid: " +
                 std::to_string(made["rid"].get<int>()) + " });"),
            json());
  click("popup", "Wrap lines");
  EXPECT_TRUE(waitHeard("menu", {{"id", "wrap"}, {"checked", true}})) << heard("menu").dump();
}

// A page that pops up menus in a loop: each takes the place of the one before, so the user
// sees one menu, and a choice in it reaches the page once.
TEST_F(PageMenusE2E, AFloodOfPopupsShowsOneMenuAtATime) {
  ASSERT_TRUE(pointer.usable()) << "no X display";
  startHost();
  const json answers = eval(R"JS(
    const menu = await I.invoke('plugin:menu|new', {
      kind: 'menu', handler: channel('flood'),
      options: { items: [{ id: 'only', text: 'Only entry' }] },
    });
    const answers = await Promise.all(Array.from({ length: 300 }, () =>
        I.invoke('plugin:menu|popup', { rid: menu.rid, at: { x: 30, y: 30 } })
            .then((v) => v, (e) => e)));
    const counts = {};
    for (const a of answers) counts[String(a)] = (counts[String(a)] || 0) + 1;
    return counts;
  )JS");
  EXPECT_EQ(answers, json({{"null", 300}}));
  ASSERT_FALSE(entries("popup").empty());
  const auto shown = host_->request({{"op", "menus"}});
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["popups"], 1) << shown->dump();
  click("popup", "Only entry");
  EXPECT_TRUE(waitHeard("flood", {{"id", "only"}})) << heard("flood").dump();
}

TEST_F(PageMenusE2E, AWindowMenuBarSitsAboveThePageUntilThePageTakesItAway) {
  ASSERT_TRUE(pointer.usable()) << "no X display";
  startHost();
  const json menu = eval(R"JS(
    const menu = await I.invoke('plugin:menu|new', {
      kind: 'menu',
      handler: channel('bar'),
      options: { items: [
        { kind: 'submenu', text: 'Page', items: [{ id: 'refresh', text: 'Refresh' }] },
        { kind: 'submenu', text: 'Help', items: [{ kind: 'predefined', item: 'about' }] },
      ] },
    });
    await I.invoke('plugin:menu|set_as_window_menu', { rid: menu.rid });
    return menu;
  )JS");
  ASSERT_TRUE(menu.contains("rid")) << menu.dump();
  const json bar = entries("bar");
  ASSERT_EQ(bar.size(), 2u);
  EXPECT_EQ(bar[1]["label"], "Help");

  // A click on the bar's entry opens its menu; a click in that menu chooses. The bar is laid
  // out before the display has shown it, so a press can come before it is there to take it:
  // the user would simply click again.
  bool opened = false;
  for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
    click("bar", "Page");
    opened = waitUntil(
        [&] {
          auto shown = host_->request({{"op", "menus"}});
          return shown && !entryLabelled((*shown)["popup"], "Refresh").is_null();
        },
        3s);
  }
  ASSERT_TRUE(opened) << "the bar's menu never opened";
  click("popup", "Refresh");
  EXPECT_TRUE(waitHeard("bar", {{"id", "refresh"}})) << heard("bar").dump();

  // The page kept working inside the box, and gets the whole window back.
  EXPECT_EQ(eval("return await I.invoke('plugin:menu|set_as_window_menu', { rid: null });"),
            json());
  EXPECT_TRUE(waitUntil([&] {
    auto shown = host_->request({{"op", "menus"}});
    return shown && (*shown)["bar"].is_null() && (*shown)["pageHasWholeWindow"] == true;
  }));
  EXPECT_EQ(eval("return document.title;"), "Menus");
}

TEST_F(PageMenusE2E, APageTrayIconJoinsTheProgramsOnTheBusAndHearsItsClicks) {
  WatcherService watcher;
  TrayBus bus;
  ASSERT_TRUE(watcher.start());
  startHost();
  const json icon = eval(R"JS(
    const menu = await I.invoke('plugin:menu|new', {
      kind: 'menu', handler: channel('trayMenu'),
      options: { items: [{ id: 'ping', text: 'Ping' }] },
    });
    return await I.invoke('plugin:tray|new', {
      options: { id: 'page-icon', tooltip: 'From the page', title: 'Page icon', menu: menu.rid,
                 icon: { rgba: [255, 0, 0, 255], width: 1, height: 1 } },
      handler: channel('tray'),
    });
  )JS");
  ASSERT_EQ(icon.value("id", ""), "page-icon") << icon.dump();

  std::vector<Registration> mine;
  ASSERT_TRUE(waitUntil([&] {
    mine.clear();
    for (const auto& registration : bus.registrations()) {
      if (bus.pidOf(registration.sender) == host_->pid()) mine.push_back(registration);
    }
    return mine.size() == 2;
  })) << host_->stderrText();
  const auto program = TrayBus::addressOf(mine[0]);
  const auto page = TrayBus::addressOf(mine[1]);
  EXPECT_NE(page.path, program.path);
  EXPECT_THAT(bus.itemProperty(page, "ToolTip").value_or(""), HasSubstr("From the page"));
  EXPECT_EQ(bus.itemProperty(page, "Title"), "'Page icon'");
  const auto pixmaps = bus.iconPixmaps(page);
  ASSERT_EQ(pixmaps.size(), 1u);
  EXPECT_EQ(pixmaps[0].argb, (std::vector<std::uint8_t>{255, 255, 0, 0}));

  EXPECT_TRUE(bus.callItem(page, "Activate", 12, 34));
  EXPECT_TRUE(waitHeard("tray", {{"id", "page-icon"},
                                 {"kind", "click"},
                                 {"button", "left"},
                                 {"buttonState", "up"},
                                 {"position", {{"x", 12}, {"y", 34}}}}))
      << heard("tray").dump();
  ASSERT_TRUE(bus.choose(page, "Ping"));
  EXPECT_TRUE(waitHeard("trayMenu", {{"id", "ping"}})) << heard("trayMenu").dump();

  // Removed by the page: its item leaves the bus, the program's stays.
  EXPECT_EQ(eval("return await I.invoke('plugin:tray|remove_by_id', { id: 'page-icon' });"),
            json());
  EXPECT_TRUE(waitUntil([&] { return !bus.itemProperty(page, "Status"); }));
  EXPECT_EQ(bus.itemProperty(program, "Status"), "'Active'");
}

TEST_F(PageMenusE2E, ClosingTheWindowWithAPageMenuBarAndTrayIconEndsCleanly) {
  WatcherService watcher;
  TrayBus bus;
  ASSERT_TRUE(watcher.start());
  startHost();
  const json icon = eval(R"JS(
    const menu = await I.invoke('plugin:menu|create_default');
    await I.invoke('plugin:menu|set_as_window_menu', { rid: menu.rid });
    return await I.invoke('plugin:tray|new', { options: { id: 'page-icon', menu: menu.rid } });
  )JS");
  ASSERT_EQ(icon.value("id", ""), "page-icon") << icon.dump();
  ASSERT_FALSE(entries("bar").empty());
  ASSERT_TRUE(waitUntil([&] { return bus.registeredItems().size() == 2; }));

  // The page's bar and icon go with its web view, before the tray and the windows.
  ASSERT_TRUE(host_->closeWindow());
  EXPECT_THAT(host_->wait(15s), ::testing::Optional(0)) << host_->stderrText();
  EXPECT_TRUE(waitUntil([&] { return bus.registeredItems().empty(); }));
}

}  // namespace
}  // namespace selvaro::testing
