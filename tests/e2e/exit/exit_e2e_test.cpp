// The orderly exit in the real program: asynchronous commands still running, answers after the
// exit has begun, calls in flight, and a task stuck in a system call, for every way out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "e2e/tray/tray_bus.hpp"
#include "support/e2e_fixture.hpp"

namespace selvaro::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;

constexpr const char* kPage =
    "<!doctype html><html><head><title>exit</title></head><body>exit</body></html>";

// Keeps the page busy: dozens of calls in flight at every moment, short tasks and plain
// calls alike, until the page goes.
constexpr const char* kKeepCallsInFlight = R"JS(
  const I = window.__BRIDGE_INTERNALS__;
  window.__sent = 0;
  window.__settled = 0;
  const settle = () => { window.__settled++; };
  setInterval(() => {
    for (let i = 0; i < 12; i++) {
      window.__sent += 2;
      I.invoke('plugin:test|sleep', { ms: (i * 7) % 40 }).then(settle, settle);
      I.invoke('plugin:test|echo', { n: i, text: 'in flight' }).then(settle, settle);
    }
  }, 10);
  // Wait until calls really are in flight and being answered.
  while (window.__settled < 50) await new Promise((r) => setTimeout(r, 10));
  return window.__sent - window.__settled;
)JS";

class ExitE2E : public E2ETest<> {
 protected:
  void SetUp() override { server_.page("/", kPage); }

  // The host says how its run ended, which every test here checks.
  void startHost() { E2EHost::startHost("/", {{"SELVARO_TEST_REPORT_END", "1"}}); }

  // Starts a task that waits for the exit and one that is still sleeping when it comes; a sync
  // call answered afterwards proves both were handed to the pool.
  void startLateTasks() {
    EXPECT_EQ(eval(R"JS(
      const I = window.__BRIDGE_INTERNALS__;
      I.invoke('plugin:test|at_exit');
      I.invoke('plugin:test|sleep', { ms: 1500 });
      I.invoke('plugin:test|sleep', { ms: 1500 });
      return await I.invoke('plugin:test|echo', 'barrier');
    )JS"),
              "barrier");
  }

  // The exit went by the book: status 0, the late task's hop refused instead of waited for,
  // and nothing a sanitizer or GLib would complain about.
  void expectCleanExit(bool lateTask) {
    EXPECT_THAT(host_->wait(20s), Optional(0)) << host_->stderrText();
    const std::string err = host_->stderrText();
    if (lateTask) {
      EXPECT_THAT(err, HasSubstr("test host: late task hop: the application is ending"));
    }
    EXPECT_THAT(err, Not(HasSubstr("did not finish in time")));
    EXPECT_THAT(err, Not(HasSubstr("Sanitizer")));
    EXPECT_THAT(err, Not(HasSubstr("runtime error")));
    EXPECT_THAT(err, Not(HasSubstr("CRITICAL")));
    EXPECT_THAT(err, HasSubstr("test host: the run returned 0"));
  }
};

TEST_F(ExitE2E, ClosingTheWindowWhileTasksRunEndsCleanly) {
  startHost();
  startLateTasks();
  ASSERT_TRUE(host_->closeWindow());
  expectCleanExit(true);
}

TEST_F(ExitE2E, TheTraysQuitWithDozensOfCallsInFlightEndsCleanly) {
  WatcherService watcher;
  TrayBus bus;
  ASSERT_TRUE(watcher.start());
  startHost();
  startLateTasks();
  EXPECT_GT(eval(kKeepCallsInFlight).get<int>(), 0) << "calls are in flight";
  std::optional<ItemAddress> item;
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& registration : bus.registrations()) {
      if (bus.pidOf(registration.sender) == host_->pid()) item = TrayBus::addressOf(registration);
    }
    return item.has_value();
  })) << host_->stderrText();
  ASSERT_TRUE(bus.choose(*item, "Quit Selvaro"));
  expectCleanExit(true);
}

TEST_F(ExitE2E, SigtermWithDozensOfCallsInFlightEndsCleanly) {
  startHost();
  startLateTasks();
  EXPECT_GT(eval(kKeepCallsInFlight).get<int>(), 0) << "calls are in flight";
  ASSERT_EQ(::kill(host_->pid(), SIGTERM), 0);
  expectCleanExit(true);
}

TEST_F(ExitE2E, ATaskStuckInASystemCallCannotHoldTheExit) {
  const std::string fifo = home_.path() + "/nobody-writes-here";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  startHost();
  EXPECT_EQ(eval("const I = window.__BRIDGE_INTERNALS__;"
                 "I.invoke('plugin:test|block_on_fifo', { path: " +
                 nlohmann::json(fifo).dump() +
                 " });"
                 "return await I.invoke('plugin:test|echo', 'barrier');"),
            "barrier");
  ASSERT_TRUE(host_->closeWindow());
  // The exit waits out its deadline, then ends with the status it had, tearing nothing down
  // under the stuck task.
  EXPECT_THAT(host_->wait(20s), Optional(0)) << host_->stderrText();
  EXPECT_THAT(host_->stderrText(), HasSubstr("did not finish in time"));
  EXPECT_THAT(host_->stderrText(), Not(HasSubstr("Sanitizer")));
}

TEST_F(ExitE2E, TwoExitRequestsInOneLoopTurnEndByTheBook) {
  startHost();
  startLateTasks();
  // The tray's Quit and a page menu's Quit in one turn: the second finds the exit already on
  // its way. The page's call is never answered: the loop does not come back for it.
  // Chosen just after this evaluation has answered, so the test is free to watch.
  ASSERT_TRUE(
      host_->eval("setTimeout(() => window.__BRIDGE_INTERNALS__.invoke("
                  "'plugin:test|menu_events', {ids: ['quit', 'quit']}), 50); return null;"));
  expectCleanExit(true);
}

TEST_F(ExitE2E, AfterQuitTheWindowIsGoneBeforeASlowCommandFinishes) {
  startHost();
  const auto xid = host_->request({{"op", "x-window"}});
  ASSERT_TRUE(xid) << xid.error();
  const std::string window = std::to_string(xid->get<std::uint64_t>());
  EXPECT_EQ(eval(R"JS(
      const I = window.__BRIDGE_INTERNALS__;
      I.invoke('plugin:test|sleep', { ms: 2500 });
      return await I.invoke('plugin:test|echo', 'barrier');
    )JS"),
            "barrier");
  // The X server's own view of the window, as the desktop sees it.
  const auto mapped = [&] {
    FILE* out = ::popen(("xwininfo -id " + window + " 2>/dev/null").c_str(), "r");
    if (out == nullptr) return std::string("no xwininfo");
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
    ::pclose(out);
    if (text.find("IsViewable") != std::string::npos) return std::string("viewable");
    return std::string("not viewable");
  };
  ASSERT_EQ(mapped(), "viewable");
  ASSERT_TRUE(
      host_->eval("setTimeout(() => window.__BRIDGE_INTERNALS__.invoke("
                  "'plugin:test|menu_events', {ids: ['quit']}), 50); return null;"));
  // Seen while the program still waits for the slow command: the hide did not wait for it.
  bool goneWhileRunning = false;
  ASSERT_TRUE(waitUntil([&] {
    const bool running = !host_->wait(0ms).has_value();
    if (mapped() != "viewable") {
      goneWhileRunning = running;
      return true;
    }
    return !running;
  }));
  EXPECT_TRUE(goneWhileRunning) << host_->stderrText();
  expectCleanExit(false);
}

}  // namespace
}  // namespace selvaro::testing
