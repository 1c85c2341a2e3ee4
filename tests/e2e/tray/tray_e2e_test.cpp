// The tray as a desktop host sees it: the real program under Xvfb on a private session bus,
// with a StatusNotifierWatcher of the test's own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/product/x_clients.hpp"
#include "e2e/tray/tray_bus.hpp"
#include "resources/default_icon.hpp"
#include "support/e2e_fixture.hpp"

namespace selvaro::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Optional;
using ::testing::UnorderedElementsAre;

constexpr const char* kPage =
    "<!doctype html><html><head><title>Tray test</title></head><body>tray</body></html>";

// The default window icon as IconPixmap carries it: A, R, G, B per pixel.
std::vector<std::uint8_t> defaultIconArgb() {
  const auto icon = resources::defaultWindowIcon();
  std::vector<std::uint8_t> argb;
  for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    argb.insert(argb.end(), {icon.rgba[i + 3], icon.rgba[i], icon.rgba[i + 1], icon.rgba[i + 2]});
  }
  return argb;
}

class TrayE2E : public E2ETest<> {
 protected:
  void SetUp() override { server_.page("/", kPage); }

  // The registrations that came from the host, once at least one has arrived.
  std::vector<Registration> hostRegistrations() {
    std::vector<Registration> mine;
    waitUntil([&] {
      mine.clear();
      for (const auto& registration : bus.registrations()) {
        if (bus.pidOf(registration.sender) == host_->pid()) mine.push_back(registration);
      }
      return !mine.empty();
    });
    return mine;
  }

  ItemAddress hostItem() {
    const auto registrations = hostRegistrations();
    EXPECT_FALSE(registrations.empty()) << host_->stderrText();
    if (registrations.empty()) return {};
    return TrayBus::addressOf(registrations.front());
  }

  std::string menuPathOf(const ItemAddress& item) { return bus.menuPathOf(item); }

  void choose(const ItemAddress& item, const std::string& label) {
    ASSERT_TRUE(bus.choose(item, label)) << "no menu entry " << label;
  }

  // Whether `main` is visible once the host has done the tray clicks and menu choices it already
  // took: those reach the program through the main thread's queue, and so does a page call with
  // an argument too large to read at once, so its answer comes after them.
  bool visibleAfterTheTraysWork() {
    const nlohmann::json visible = eval(R"JS(
      return await window.__BRIDGE_INTERNALS__.invoke('plugin:window|is_visible',
                                                      { padding: 'x'.repeat(100 * 1024) });)JS");
    return visible == true;
  }

  bool waitVisible(bool visible) {
    return waitUntil([&] {
      const auto state = host_->window();
      return state.exists && state.visible == visible && !state.minimized;
    });
  }

  TrayBus bus;
  WatcherService watcher;
};

TEST_F(TrayE2E, RegistersOnceWithTheMenuAndTheDefaultIcon) {
  ASSERT_TRUE(watcher.start());
  startHost();
  const auto first = hostRegistrations();
  ASSERT_FALSE(first.empty()) << host_->stderrText();
  // A second registration would be on its way once the host's queued work is done: a later call
  // to its item is answered after the host sent it, and the watcher takes it before our next
  // question, which comes after that answer.
  EXPECT_TRUE(visibleAfterTheTraysWork());
  ASSERT_TRUE(bus.itemProperty(TrayBus::addressOf(first[0]), "Status"));
  const auto registrations = hostRegistrations();
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0].service,
            "org.kde.StatusNotifierItem-" + std::to_string(host_->pid()) + "-1");
  EXPECT_THAT(bus.registeredItems(), ElementsAre(registrations[0].service + "/StatusNotifierItem"));

  const auto item = TrayBus::addressOf(registrations[0]);
  EXPECT_THAT(bus.itemProperty(item, "Category"), Optional(std::string("'ApplicationStatus'")));
  EXPECT_THAT(bus.itemProperty(item, "Status"), Optional(std::string("'Active'")));
  EXPECT_THAT(bus.itemProperty(item, "Title"), Optional(std::string("''")));
  EXPECT_THAT(bus.itemProperty(item, "ItemIsMenu"), Optional(std::string("false")));
  EXPECT_FALSE(bus.itemProperty(item, "Id").value_or("''") == "''");

  const auto pixmaps = bus.iconPixmaps(item);
  ASSERT_EQ(pixmaps.size(), 1u);
  EXPECT_EQ(pixmaps[0].width, 32);
  EXPECT_EQ(pixmaps[0].height, 32);
  EXPECT_EQ(pixmaps[0].argb, defaultIconArgb());

  const auto menuPath = menuPathOf(item);
  ASSERT_FALSE(menuPath.empty());
  const auto entries = bus.menu(item.busName, menuPath);
  std::vector<std::string> labels;
  for (const auto& entry : entries) {
    labels.push_back(entry.label);
    EXPECT_TRUE(entry.enabled) << entry.label;
    EXPECT_EQ(entry.type, "") << entry.label;  // no separators
    EXPECT_EQ(entry.children, 0) << entry.label;
  }
  EXPECT_THAT(labels, ElementsAre("Show Window", "Hide to Tray", "Quit Selvaro"));
}

TEST_F(TrayE2E, MenuHidesAndShowsTheWindowAndActivateBringsItBack) {
  ASSERT_TRUE(watcher.start());
  startHost();
  const auto item = hostItem();
  ASSERT_TRUE(waitVisible(true));

  choose(item, "Hide to Tray");
  EXPECT_TRUE(waitVisible(false));
  // Hiding a hidden window changes nothing, and the item stays.
  choose(item, "Hide to Tray");
  EXPECT_FALSE(visibleAfterTheTraysWork());
  EXPECT_FALSE(host_->wait(0ms));
  EXPECT_EQ(bus.registeredItems().size(), 1u);

  choose(item, "Show Window");
  EXPECT_TRUE(waitVisible(true));

  choose(item, "Hide to Tray");
  ASSERT_TRUE(waitVisible(false));
  // Right and middle clicks and the wheel leave the window alone.
  EXPECT_TRUE(bus.callItem(item, "ContextMenu", 10, 10));
  EXPECT_TRUE(bus.callItem(item, "SecondaryActivate", 10, 10));
  EXPECT_TRUE(bus.scrollItem(item, 120, "vertical"));
  EXPECT_FALSE(visibleAfterTheTraysWork());

  // A left click on the icon brings the window back in front with the focus.
  EXPECT_TRUE(bus.callItem(item, "Activate", 10, 10));
  EXPECT_TRUE(waitVisible(true));
  EXPECT_TRUE(waitUntil([&] { return host_->window().active; }));
}

// A host that clicked for the user hands over its permission to raise the window first; the
// window answers that launch (on X11 it names it in _NET_STARTUP_ID), for a click and for Show.
TEST_F(TrayE2E, AHostsActivationTokenGoesWithTheNextClickOrMenuChoice) {
  ASSERT_TRUE(watcher.start());
  startHost();
  const auto item = hostItem();
  const auto startupIdIs = [&](const std::string& id) {
    return waitUntil([&] {
      const auto clients = clientsOf(host_->pid());
      return clients.size() == 1 && clients[0].startupId == id;
    });
  };
  choose(item, "Hide to Tray");
  ASSERT_TRUE(waitVisible(false));
  ASSERT_TRUE(bus.provideActivationToken(item, "host-click-1"));
  ASSERT_TRUE(bus.callItem(item, "Activate", 10, 10));
  EXPECT_TRUE(waitVisible(true));
  EXPECT_TRUE(startupIdIs("host-click-1"));

  choose(item, "Hide to Tray");
  ASSERT_TRUE(waitVisible(false));
  ASSERT_TRUE(bus.provideActivationToken(item, "host-menu-2"));
  choose(item, "Show Window");
  EXPECT_TRUE(waitVisible(true));
  EXPECT_TRUE(startupIdIs("host-menu-2"));
}

// A page that makes tray icons in a loop puts a few on the panel; the rest is refused with the
// limit named and never reaches the bus.
TEST_F(TrayE2E, AFloodOfPageIconsPutsAFewOnThePanelAndRefusesTheRest) {
  ASSERT_TRUE(watcher.start());
  startHost();
  ASSERT_FALSE(hostRegistrations().empty()) << host_->stderrText();
  EXPECT_EQ(eval(R"(
    const I = window.__BRIDGE_INTERNALS__;
    const answers = await Promise.all(Array.from({length: 300}, (_, i) =>
        I.invoke('plugin:tray|new', {options: {id: 'flood-' + i}})
            .then((icon) => 'icon', (e) => e)));
    const counts = {};
    for (const a of answers) counts[a] = (counts[a] || 0) + 1;
    return counts;)"),
            nlohmann::json({{"icon", 4}, {"too many tray icons in this web view (limit 4)", 296}}));
  // One icon goes and the next takes its place: the number of the item it becomes says how many
  // were built before it (the program's own is the first), and its registration comes after
  // theirs.
  EXPECT_EQ(eval(R"(
    const I = window.__BRIDGE_INTERNALS__;
    const kept = [];
    for (let i = 0; i < 300; ++i) {
      if (await I.invoke('plugin:tray|get_by_id', {id: 'flood-' + i})) kept.push(i);
    }
    await I.invoke('plugin:tray|remove_by_id', {id: 'flood-' + kept[0]});
    return (await I.invoke('plugin:tray|new', {options: {id: 'last'}})).id;)"),
            "last");
  std::vector<std::string> services;
  ASSERT_TRUE(waitUntil([&] {
    services.clear();
    for (const auto& registration : hostRegistrations()) services.push_back(registration.service);
    return std::ranges::find(services, "/StatusNotifierItem/6") != services.end();
  })) << ::testing::PrintToString(services);
  // The four of the flood were built at once, on the task pool: their order is theirs.
  ASSERT_EQ(services.size(), 6u) << ::testing::PrintToString(services);
  EXPECT_THAT(services.front(), ::testing::StartsWith("org.kde.StatusNotifierItem-"));
  EXPECT_THAT(std::vector(services.begin() + 1, services.end() - 1),
              ::testing::UnorderedElementsAre("/StatusNotifierItem/2", "/StatusNotifierItem/3",
                                              "/StatusNotifierItem/4", "/StatusNotifierItem/5"));
  EXPECT_EQ(services.back(), "/StatusNotifierItem/6");
}

TEST_F(TrayE2E, QuitEndsWithStatusZeroAndTheItemLeavesTheBus) {
  ASSERT_TRUE(watcher.start());
  startHost();
  const auto item = hostItem();
  choose(item, "Hide to Tray");
  ASSERT_TRUE(waitVisible(false));

  choose(item, "Quit Selvaro");
  EXPECT_THAT(host_->wait(15s), Optional(0)) << host_->stderrText();
  EXPECT_FALSE(bus.nameHasOwner(item.busName));
  EXPECT_TRUE(waitUntil([&] { return bus.registeredItems().empty(); }));
}

TEST_F(TrayE2E, ClosingMainEndsWithStatusZeroAndTheItemLeavesTheBus) {
  ASSERT_TRUE(watcher.start());
  startHost();
  const auto item = hostItem();
  ASSERT_TRUE(bus.nameHasOwner(item.busName));

  ASSERT_TRUE(host_->closeWindow());
  EXPECT_THAT(host_->wait(15s), Optional(0)) << host_->stderrText();
  EXPECT_FALSE(bus.nameHasOwner(item.busName));
  EXPECT_TRUE(waitUntil([&] { return bus.registeredItems().empty(); }));
}

TEST_F(TrayE2E, WithoutAWatcherRunsSaysSoOnceAndRegistersWhenOneAppears) {
  startHost();
  ASSERT_TRUE(waitUntil(
      [&] { return host_->stderrText().find("StatusNotifierWatcher") != std::string::npos; }));
  EXPECT_FALSE(host_->wait(0ms));
  EXPECT_TRUE(host_->window().visible);

  ASSERT_TRUE(watcher.start());
  const auto registrations = hostRegistrations();
  ASSERT_EQ(registrations.size(), 1u) << host_->stderrText();
  const auto item = TrayBus::addressOf(registrations[0]);
  const auto entries = bus.menu(item.busName, menuPathOf(item));
  EXPECT_EQ(entries.size(), 3u);

  // The late item works like any other.
  choose(item, "Hide to Tray");
  EXPECT_TRUE(waitVisible(false));
  EXPECT_TRUE(bus.callItem(item, "Activate"));
  EXPECT_TRUE(waitVisible(true));

  EXPECT_EQ(countLinesWith(host_->stderrText(), "tray icon"), 1) << host_->stderrText();
}

TEST_F(TrayE2E, RegistersAgainWhenTheWatcherRestarts) {
  ASSERT_TRUE(watcher.start());
  startHost();
  const auto first = hostRegistrations();
  ASSERT_EQ(first.size(), 1u) << host_->stderrText();

  // The desktop's panel restarts: its new watcher knows no items until they register again.
  watcher.stop();
  ASSERT_TRUE(watcher.start());
  const auto again = hostRegistrations();
  ASSERT_EQ(again.size(), 1u) << host_->stderrText();
  EXPECT_EQ(again[0].service, first[0].service);
  EXPECT_THAT(bus.registeredItems(), ElementsAre(again[0].service + "/StatusNotifierItem"));

  const auto item = TrayBus::addressOf(again[0]);
  choose(item, "Hide to Tray");
  EXPECT_TRUE(waitVisible(false));
  EXPECT_TRUE(bus.callItem(item, "Activate"));
  EXPECT_TRUE(waitVisible(true));
}

}  // namespace
}  // namespace selvaro::testing
