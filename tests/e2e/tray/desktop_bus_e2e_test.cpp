// The session bus going away under the running program: the desktop's panel and notification
// server live there, the window and the page do not. The program goes on without a tray icon
// and notifications, says so once, and still ends as usual.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "e2e/tray/tray_bus.hpp"
#include "support/e2e_fixture.hpp"
#include "support/engine_processes.hpp"

namespace selvaro::testing {
namespace {

using nlohmann::json;
using ::testing::Optional;

constexpr const char* kPage =
    "<!doctype html><html><head><title>Bus test</title></head><body>bus</body></html>";
constexpr const char* kBusGone = "the session bus went away";

class DesktopBusE2E : public E2ETest<> {
 protected:
  void SetUp() override {
    server_.page("/", kPage);
    privateBus = PrivateBus::start();
    ASSERT_TRUE(privateBus);
    // Every peer this test starts (watcher, notification server, host) joins the private bus.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", privateBus->address().c_str(), 1);
  }

  json run(const std::string& body) {
    return eval("const I = window.__BRIDGE_INTERNALS__;\n" + body);
  }

  bool notificationShown(const std::string& summary) {
    while (const auto line = notifications->nextLine()) {
      if (line->starts_with("notify ") && json::parse(line->substr(7))["summary"] == summary) {
        return true;
      }
    }
    return false;
  }

  std::unique_ptr<PrivateBus> privateBus;
  WatcherService watcher;
  std::unique_ptr<PythonPeer> notifications;
};

TEST_F(DesktopBusE2E, TheWindowAndTheBridgeOutliveTheBusWhichIsMentionedOnce) {
  ASSERT_TRUE(watcher.start());
  notifications = PythonPeer::start("e2e/services/notification_server.py");
  ASSERT_TRUE(notifications);
  // The accessibility bus stays out of it: the engine's own calls there block its page for their
  // whole timeout once the bus that launched it is gone, which says nothing of this program.
  ASSERT_NO_FATAL_FAILURE(
      startHost("/", {{"DBUS_SESSION_BUS_ADDRESS", privateBus->address()},
                      {"AT_SPI_BUS_ADDRESS", "unix:path=" + home_.path() + "/no-a11y-bus"}}));

  // Both desktop services are in use on the bus before it goes.
  TrayBus bus(privateBus->address());
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& registration : bus.registrations()) {
      if (bus.pidOf(registration.sender) == host_->pid()) return true;
    }
    return false;
  })) << host_->stderrText();
  EXPECT_EQ(run("new Notification('before'); return null;"), nullptr);
  ASSERT_TRUE(notificationShown("before")) << host_->stderrText();

  // The engine's network process, a client of the session bus, ends with it. A page call whose
  // request is on its way as it ends can be lost inside the engine after the program answered
  // it (seen: the request finished with 200 in 2 ms, the page's fetch never settled), so the
  // calls below wait until it is gone; the engine starts another for them.
  const auto network = engineProcesses(host_->pid(), kNetworkProcess);
  ASSERT_FALSE(network.empty());
  privateBus->end();
  EXPECT_TRUE(waitUntil([&] { return host_->stderrText().find(kBusGone) != std::string::npos; }))
      << host_->stderrText();
  ASSERT_EQ(host_->wait(0ms), std::nullopt) << "the program ended:\n" << host_->stderrText();
  EXPECT_TRUE(waitUntil([&] {
    const auto now = engineProcesses(host_->pid(), kNetworkProcess);
    return std::ranges::none_of(network, [&](pid_t pid) { return std::ranges::count(now, pid); });
  }));

  // The engine may hear of its network process's end only after the first call set out, which
  // is then lost the same way: that call is a barrier that may be made twice, and every call after
  // it must be answered.
  const std::string barrier =
      "return await window.__BRIDGE_INTERNALS__.invoke('plugin:window|is_visible', "
      "{label: 'main'});";
  auto first = host_->eval(barrier);
  if (!first) first = host_->eval(barrier);
  ASSERT_TRUE(first) << first.error() << "\n" << host_->stderrText();

  // The page's calls are answered, those of the services that are gone included.
  EXPECT_EQ(run("return await I.invoke('plugin:notification|notify', {options: {title: 'x'}});"),
            nullptr);
  EXPECT_EQ(run("new Notification('after'); return null;"), nullptr);
  EXPECT_EQ(run(R"(try {
                     const menu = await I.invoke('plugin:menu|new', {
                       kind: 'menu', options: {items: [{id: 'ping', text: 'Ping'}]}});
                     const icon = await I.invoke('plugin:tray|new',
                                                 {options: {id: 'late', menu: menu.rid}});
                     await I.invoke('plugin:tray|set_tooltip', {rid: icon.rid, tooltip: 'Late'});
                     return icon.id;
                   } catch (error) { return String(error); })"),
            "late");
  EXPECT_EQ(run("return await I.invoke('plugin:window|is_visible', {label: 'main'});"), true);
  const auto window = host_->window();
  EXPECT_TRUE(window.exists && window.visible);

  // The answers above came after everything the loss set off: one line says it all.
  EXPECT_EQ(countLinesWith(host_->stderrText(), kBusGone), 1) << host_->stderrText();
  // A bus daemon that ends may tell of the watcher's end before it closes the program's
  // connection: that line can come first, nothing else may.
  EXPECT_EQ(countLinesWith(host_->stderrText(), "selvaro-desktop:") -
                countLinesWith(host_->stderrText(), "no StatusNotifierWatcher"),
            1)
      << host_->stderrText();
  EXPECT_EQ(countLinesWith(host_->stderrText(), "Selvaro:"), 0) << host_->stderrText();

  ASSERT_TRUE(host_->closeWindow());
  EXPECT_THAT(host_->wait(15s), Optional(0)) << host_->stderrText();
}

}  // namespace
}  // namespace selvaro::testing
