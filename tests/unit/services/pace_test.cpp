// The desktop services a page can call in a loop are paced per web view: a burst at once, then
// one call per refill interval; the rest is refused with the limit's text and reaches nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/limits.hpp"
#include "unit/services/services_fixture.hpp"

namespace selvaro::services {
namespace {

using namespace std::chrono_literals;

struct PacedCommand {
  std::string name;
  std::string command;
  std::string body;
  bridge::limits::Pace pace;
  std::string refusal;
  // What reached the desktop so far.
  std::function<std::size_t(const selvaro::testing::FakeDesktop&)> reached;
};

std::vector<PacedCommand> pacedCommands() {
  return {
      {"notify", "notification|notify", R"({"options": {"title": "Invoice 42 paid"}})",
       bridge::limits::kNotifications,
       "error: too many notifications from this web view (limit 10 at once, then 1 a second)",
       [](const auto& desktop) { return desktop.notifications.size(); }},
      {"open", "shell|open", R"({"path": "https://app.selvaro.be/help"})", bridge::limits::kOpens,
       "error: too many addresses opened by this web view (limit 5 at once, then 1 a second)",
       [](const auto& desktop) { return desktop.opened.size(); }},
  };
}

class PacedServices : public testing::ServicesFixture {
 protected:
  // Makes `count` calls at once; how many were answered null. Every other one must be refused
  // with the limit's text.
  std::size_t callsAnswered(const PacedCommand& c, std::size_t count,
                            const std::string& webview = "main") {
    std::size_t answered = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string got = answer(c.command, c.body, webview);
      if (got == "null") {
        ++answered;
      } else {
        EXPECT_EQ(got, c.refusal) << c.name;
      }
    }
    return answered;
  }
};

TEST_F(PacedServices, ABurstAtOnceThenOnePerRefillAndTheRestIsRefused) {
  for (const auto& c : pacedCommands()) {
    SCOPED_TRACE(c.name);
    const std::size_t burst = c.pace.burst;
    const auto refill = c.pace.refill;
    const struct {
      std::chrono::milliseconds after;  // since the previous step
      std::size_t calls, answered;
    } steps[] = {
        {0ms, 3 * burst, burst},           // a flood: the burst gets through
        {refill - 1ms, 1, 0},              // nothing earned yet
        {1ms, 2, 1},                       // one call per refill interval
        {3 * refill, 5, 3},                // three intervals, three calls: no more
        {refill / 2, 1, 0},                // half an interval earns nothing...
        {refill / 2, 1, 1},                // ...the other half does: time waited is not lost
        {100 * refill, 3 * burst, burst},  // a long wait gives the burst back, and no more
    };
    std::size_t reached = c.reached(desktop);
    for (const auto& step : steps) {
      now += step.after;
      EXPECT_EQ(callsAnswered(c, step.calls), step.answered) << "after " << step.after.count();
      reached += step.answered;
      EXPECT_EQ(c.reached(desktop), reached) << "refused calls reach nothing";
    }
  }
}

TEST_F(PacedServices, EachWebViewHasItsOwnAllowance) {
  auto other = std::make_shared<bridge::testing::FakeWebView>(
      "other", main, std::string(bridge::testing::kLocalOrigin) + "/");
  // A second web view of the main window, which the allow-list grants as the first.
  const auto session =
      bridge->openSession(bridge::SessionLabels{shell::Label{"main"}, shell::Label{"other"}}, {});
  session->attach(other);
  session->documentCreated(other->document());
  for (const auto& c : pacedCommands()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(callsAnswered(c, 2 * c.pace.burst), c.pace.burst);
    EXPECT_EQ(callsAnswered(c, 2 * c.pace.burst, "other"), c.pace.burst)
        << "the flood of main took nothing of another web view's";
  }
}

}  // namespace
}  // namespace selvaro::services
