#pragma once

// The `shell` and `notification` modules on a bridge with a fake desktop, called through
// protocol requests from the page of "main"; tasks run to the end, those they start included.

#include <string>

#include "services/notification.hpp"
#include "services/opener.hpp"
#include "unit/bridge/bridge_fixture.hpp"

namespace selvaro::services::testing {

class ServicesFixture : public bridge::testing::BridgeFixture {
 protected:
  ServicesFixture() {
    EXPECT_TRUE(bridge->registerModule(shellModule(desktop)));
    EXPECT_TRUE(bridge->registerModule(notificationModule(desktop, tasks, NotificationSender{})));
  }

  // The JSON text answered, or "error: " and the message.
  std::string answer(const std::string& command, const std::string& body = "{}") {
    auto responder = std::make_shared<bridge::testing::RecordingResponder>();
    bridge->handleProtocolRequest(shell::Label{"main"}, request("plugin:" + command, body),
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

 private:
  std::size_t runTasks() {
    const std::size_t pending = tasks.pending();
    if (pending > 0) tasks.runOnWorker();
    return pending;
  }
};

}  // namespace selvaro::services::testing
