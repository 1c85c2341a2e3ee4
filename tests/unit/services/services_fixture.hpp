#pragma once

// The `shell` and `notification` modules on a bridge with a fake desktop, called through
// protocol requests from the page of "main"; tasks run to the end, those they start included.

#include <chrono>
#include <string>

#include "services/notification.hpp"
#include "services/opener.hpp"
#include "unit/bridge/bridge_fixture.hpp"

namespace selvaro::services::testing {

class ServicesFixture : public bridge::testing::BridgeFixture {
 protected:
  ServicesFixture() {
    EXPECT_TRUE(bridge->registerModule(shellModule(desktop, clock())));
    EXPECT_TRUE(
        bridge->registerModule(notificationModule(desktop, tasks, NotificationSender{}, clock())));
  }

  // The clock both modules pace their calls on; it moves only when a test moves `now`.
  shell::MonotonicClock clock() {
    return [this] { return now; };
  }

  // The JSON text answered, or "error: " and the message.
  // From the page of `webview` when given (a session of the test's own).
  std::string answer(const std::string& command, const std::string& body = "{}",
                     const std::string& webview = "main") {
    auto responder = std::make_shared<bridge::testing::RecordingResponder>();
    bridge->handleProtocolRequest(
        shell::Label{webview},
        bridge::testing::protocolRequest("plugin:" + command, body,
                                         {bridge::testing::kKey, bridge::testing::kLocalOrigin,
                                          selvaro::testing::documentOf(webview).token}),
        responder);
    main.drain();
    while (runTasks() > 0) main.drain();
    if (responder->count() != 1) return "<" + std::to_string(responder->count()) + " answers>";
    const auto& response = responder->responses.front();
    const std::string text = bridge::testing::bodyText(response);
    if (bridge::testing::header(response, "Bridge-Response") == "error") {
      return "error: " + bridge::Json::parse(text).get<std::string>();
    }
    return text;
  }

 protected:
  shell::SteadyTime now{std::chrono::hours(1)};

 private:
  std::size_t runTasks() {
    const std::size_t pending = tasks.pending();
    if (pending > 0) tasks.runOnWorker();
    return pending;
  }
};

}  // namespace selvaro::services::testing
