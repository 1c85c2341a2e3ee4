// The program on a Wayland desktop (headless sway, no X display at all), read from the
// compositor's own tree as a panel reads it: the window is a view named after the desktop
// entry, the page reaches the host, a launcher's activation token hands the focus to the running
// window, and the ways out end the program with 0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/tray/tray_bus.hpp"
#include "e2e/wayland/launcher_process.hpp"
#include "e2e/wayland/sway_tree.hpp"
#include "support/e2e_fixture.hpp"

namespace selvaro::testing {
namespace {

using ::testing::Optional;

// The desktop entry's name: what docks and the compositor match the window's app_id against.
std::string desktopEntryName() {
  return std::filesystem::path(SELVARO_DESKTOP_FILE).stem().string();
}

std::string describe(const std::vector<SwayView>& views) {
  std::string text;
  for (const auto& view : views) {
    text += "pid " + std::to_string(view.pid) + " app_id '" + view.appId + "' title '" +
            view.title + "'" + (view.visible ? " visible" : "") + (view.focused ? " focused" : "") +
            "\n";
  }
  return text.empty() ? "no views\n" : text;
}

// The fixture's host is the program's first instance.
class WaylandE2E : public E2ETest<> {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("SWAYSOCK"), nullptr) << "run under tests/support/with-wayland";
    ASSERT_EQ(std::getenv("DISPLAY"), nullptr) << "an X display would hide a fallback to X11";
    server_.page("/", "<!doctype html><title>wayland</title><p>on Wayland</p>");
    ASSERT_TRUE(watcher.start());
  }

  // Starts the program and waits until the compositor shows its window.
  void startFirst() {
    startHost();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([&] {
      const auto view = swayViewOf(host_->pid());
      return view && view->visible;
    })) << describe(swayViews());
  }

  bool waitFocused(pid_t pid) {
    return waitUntil([&] {
      const auto view = swayViewOf(pid);
      return view && view->focused;
    });
  }

  WatcherService watcher;
};

TEST_F(WaylandE2E, TheWindowIsOneViewNamedAfterTheDesktopEntryAndThePageReachesTheHost) {
  startFirst();
  const auto views = swayViewsOf(host_->pid());
  ASSERT_EQ(views.size(), 1u) << describe(swayViews());
  EXPECT_EQ(views[0].appId, desktopEntryName());
  EXPECT_TRUE(views[0].visible);

  EXPECT_EQ(host_->eval("return await window.__BRIDGE_INTERNALS__.invoke('plugin:app|name');"),
            "Selvaro")
      << host_->stderrText();
}

// Launchers hand the token over in either variable: XDG_ACTIVATION_TOKEN is Wayland's own,
// DESKTOP_STARTUP_ID is what GLib's launch context of Debian 12 sets.
class WaylandHandOverE2E : public WaylandE2E, public ::testing::WithParamInterface<const char*> {};

TEST_P(WaylandHandOverE2E, ALaunchersTokenHandsTheFocusToTheRunningWindow) {
  startFirst();
  // The user works in another program: the launcher's window takes the focus when it maps.
  auto launcher = LauncherProcess::start();
  ASSERT_TRUE(launcher);
  ASSERT_TRUE(waitUntil([&] {
    const auto mine = swayViewOf(host_->pid());
    const auto theirs = swayViewOf(launcher->pid());
    return mine && !mine->focused && theirs && theirs->focused;
  })) << describe(swayViews());

  const auto token = launcher->token();
  ASSERT_TRUE(token);
  auto second = launch({{GetParam(), *token}});
  ASSERT_TRUE(second);
  EXPECT_THAT(second->wait(10s), Optional(0)) << second->stderrText();
  EXPECT_EQ(second->stderrText(), "");

  EXPECT_TRUE(waitFocused(host_->pid())) << describe(swayViews());
  EXPECT_EQ(swayViewsOf(host_->pid()).size(), 1u) << describe(swayViews());
  EXPECT_FALSE(host_->wait(0ms)) << host_->stderrText();
}

INSTANTIATE_TEST_SUITE_P(Variables, WaylandHandOverE2E,
                         ::testing::Values("XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"));

struct WayOut {
  const char* name;
  std::function<bool(HostProcess&, TrayBus&)> take;
};

void PrintTo(const WayOut& way, std::ostream* out) {
  *out << way.name;
}

class WaylandExitE2E : public WaylandE2E, public ::testing::WithParamInterface<WayOut> {};

TEST_P(WaylandExitE2E, TheProgramEndsWithZeroAndItsViewGoes) {
  startFirst();
  TrayBus bus;
  ASSERT_TRUE(GetParam().take(*host_, bus));
  EXPECT_THAT(host_->wait(15s), Optional(0)) << host_->stderrText();
  EXPECT_TRUE(waitUntil([&] { return swayViewsOf(host_->pid()).empty(); }))
      << describe(swayViews());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, WaylandExitE2E,
    ::testing::Values(
        // The compositor asks the window to close (xdg_toplevel.close), as its close key does.
        WayOut{"CompositorClose",
               [](HostProcess& host, TrayBus&) {
                 return swayCommand("[pid=" + std::to_string(host.pid()) + "] kill");
               }},
        WayOut{"TrayQuit",
               [](HostProcess& host, TrayBus& bus) {
                 std::vector<Registration> mine;
                 const bool registered = waitUntil([&] {
                   mine.clear();
                   for (const auto& registration : bus.registrations()) {
                     if (bus.pidOf(registration.sender) == host.pid()) {
                       mine.push_back(registration);
                     }
                   }
                   return mine.size() == 1;
                 });
                 return registered && bus.choose(TrayBus::addressOf(mine.front()), "Quit Selvaro");
               }}),
    [](const ::testing::TestParamInfo<WayOut>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace selvaro::testing
