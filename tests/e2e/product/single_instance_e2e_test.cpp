// One instance per profile: the real program twice in one home, on the test's own session bus
// with a StatusNotifierWatcher, under a window manager.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "e2e/product/x_clients.hpp"
#include "e2e/tray/tray_bus.hpp"
#include "support/e2e_fixture.hpp"

namespace selvaro::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;

// The fixture's host is the first instance; a second one is launched in the same home.
class SingleInstanceE2E : public E2ETest<> {
 protected:
  void SetUp() override {
    server_.page("/", "<!doctype html><title>one</title><p>one instance</p>");
    ASSERT_TRUE(watcher.start());
  }

  void TearDown() override {
    if (host_) ::kill(host_->pid(), SIGCONT);
    E2ETest::TearDown();
  }

  std::vector<Registration> registrationsOf(pid_t pid) {
    std::vector<Registration> mine;
    for (const auto& registration : bus.registrations()) {
      if (bus.pidOf(registration.sender) == pid) mine.push_back(registration);
    }
    return mine;
  }

  bool waitShown() {
    return waitUntil([&] {
      const auto state = host_->window();
      return state.exists && state.visible && !state.minimized && state.active;
    });
  }

  TrayBus bus;
  WatcherService watcher;
};

TEST_F(SingleInstanceE2E, SecondStartBringsTheHiddenWindowBackAndEndsWithZero) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  ASSERT_TRUE(waitUntil([&] { return registrationsOf(host_->pid()).size() == 1; }));
  const auto item = TrayBus::addressOf(registrationsOf(host_->pid()).front());
  ASSERT_TRUE(bus.choose(item, "Hide to Tray"));
  ASSERT_TRUE(waitUntil([&] { return !host_->window().visible; }));

  // The launcher's startup id goes to the first instance, whose window answers that launch.
  auto second = launch({{"DESKTOP_STARTUP_ID", "e2e-launcher-1"}});
  ASSERT_TRUE(second);
  EXPECT_THAT(second->wait(10s), Optional(0)) << second->stderrText();
  EXPECT_EQ(second->stderrText(), "");
  EXPECT_TRUE(waitShown());
  EXPECT_TRUE(waitUntil([&] {
    const auto clients = clientsOf(host_->pid());
    return clients.size() == 1 && clients[0].startupId == "e2e-launcher-1";
  }));

  // Still one program on the desktop: one managed window and one tray item, both the first's.
  EXPECT_EQ(clientsOf(host_->pid()).size(), 1u);
  EXPECT_TRUE(clientsOf(second->pid()).empty());
  EXPECT_EQ(bus.registeredItems().size(), 1u);
  EXPECT_EQ(registrationsOf(host_->pid()).size(), 1u);
  // The first instance goes on as before.
  EXPECT_FALSE(host_->wait(0ms));
  EXPECT_TRUE(host_->eval("return 1 + 1;").has_value());
}

TEST_F(SingleInstanceE2E, SecondStartOfAVisibleWindowEndsWithZeroAndLeavesItShown) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  // A Wayland launcher's token wins over a startup id; on X11 it is used as one.
  auto second =
      launch({{"XDG_ACTIVATION_TOKEN", "e2e-token-2"}, {"DESKTOP_STARTUP_ID", "e2e-id-2"}});
  ASSERT_TRUE(second);
  EXPECT_THAT(second->wait(10s), Optional(0)) << second->stderrText();
  EXPECT_TRUE(waitShown());
  EXPECT_TRUE(waitUntil([&] {
    const auto clients = clientsOf(host_->pid());
    return clients.size() == 1 && clients[0].startupId == "e2e-token-2";
  }));
}

TEST_F(SingleInstanceE2E, AnInstanceThatDoesNotAnswerKeepsTheProfileAndTheSecondStartFails) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  // Stopped: it still owns its name on the bus but answers nothing.
  ASSERT_EQ(::kill(host_->pid(), SIGSTOP), 0);
  auto second = launch();
  ASSERT_TRUE(second);
  const auto status = second->wait(30s);
  ::kill(host_->pid(), SIGCONT);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_THAT(second->stderrText(), HasSubstr("another instance"));
  EXPECT_THAT(second->stderrText(), HasSubstr("does not answer"));
  EXPECT_THAT(second->stderrText(), Not(HasSubstr("Failed to setup app")));
  // It never ran over the profile: no window, no tray item of its own.
  EXPECT_TRUE(clientsOf(second->pid()).empty());
  EXPECT_TRUE(registrationsOf(second->pid()).empty());
  // The first goes on once it runs again.
  EXPECT_TRUE(host_->eval("return 'still here';").has_value());
  EXPECT_EQ(bus.registeredItems().size(), 1u);
}

TEST_F(SingleInstanceE2E, ASecondStartWhileTheFirstIsQuittingWaitsForItAndRuns) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  // A task still running holds the first one's clean-up, which runs outside its main loop, so
  // it answers nobody meanwhile; the last call only makes sure both tasks have started.
  ASSERT_TRUE(host_->eval(R"(const I = window.__BRIDGE_INTERNALS__;
                             I.invoke('plugin:test|sleep', {ms: 2500});
                             I.invoke('plugin:test|at_exit');
                             await I.invoke('plugin:test|where');
                             return null;)"));
  ASSERT_TRUE(host_->closeWindow());
  // The late task reports once the exit has begun.
  ASSERT_TRUE(
      waitUntil([&] { return host_->stderrText().find("late task hop") != std::string::npos; }));

  auto second = launch();
  ASSERT_TRUE(second);
  EXPECT_THAT(host_->wait(15s), Optional(0)) << host_->stderrText();
  EXPECT_TRUE(second->waitLoaded(30s)) << second->stderrText();
  EXPECT_FALSE(second->wait(0ms)) << second->stderrText();
  EXPECT_THAT(second->stderrText(), Not(HasSubstr("another instance")));
}

TEST_F(SingleInstanceE2E, WithoutASessionBusEachStartRunsAsBefore) {
  const std::vector<std::pair<std::string, std::string>> noBus = {
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home_.path() + "/no-bus"}};
  ASSERT_NO_FATAL_FAILURE(startHost("/", noBus));
  auto second = launch(noBus);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->waitLoaded()) << second->stderrText();
  EXPECT_FALSE(second->wait(0ms));
  EXPECT_THAT(second->stderrText(), Not(HasSubstr("instance")));
}

}  // namespace
}  // namespace selvaro::testing
