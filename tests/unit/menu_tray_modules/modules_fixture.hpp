#pragma once

// The menu and tray modules on a bridge with fake menus and a fake tray, called through
// protocol requests from the web view "main" (and a second web view "other" of the same window);
// channel messages and menu events are read back as the page and the program would see them.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridge/limits.hpp"
#include "modules/menu/menu.hpp"
#include "modules/tray.hpp"
#include "unit/bridge/bridge_fixture.hpp"

namespace selvaro::modules::testing {

using bridge::Json;
using bridge::ResourceId;

class ModulesFixture : public bridge::testing::BridgeFixture {
 protected:
  ModulesFixture() {
    const MenuReach reach{.menus = &menus, .program = [this](const shell::MenuEvent& event) {
                            dispatched.push_back(event.id);
                          }};
    EXPECT_TRUE(bridge->registerModule(menuModule(reach, shell::AboutInfo{})));
    EXPECT_TRUE(bridge->registerModule(trayModule(tray, reach)));
    otherView = std::make_shared<bridge::testing::FakeWebView>(
        "other", main, std::string(bridge::testing::kLocalOrigin) + "/");
    other = bridge->openSession({shell::Label{"main"}, shell::Label{"other"}}, {});
    other->attach(otherView);
  }
  // As the program's exit does: what the pages held goes, and with it the menus' channels.
  ~ModulesFixture() override { bridge->endSessions(); }

  // The answer of a call from a web view: its JSON value, or {"error": message}.
  Json run(const std::string& command, const Json& body = Json::object(),
           const std::string& webview = "main") {
    auto r = request("plugin:" + command, body.dump());
    const auto response = send(std::move(r), webview);
    const std::string text = bridge::testing::bodyText(response);
    if (bridge::testing::header(response, "Bridge-Response") == "error") {
      return Json{{"error", Json::parse(text)}};
    }
    return text.empty() ? Json() : Json::parse(text);
  }
  // The error text of a call that must fail, or a marker when it did not.
  std::string failure(const std::string& command, const Json& body,
                      const std::string& webview = "main") {
    const Json answer = run(command, body, webview);
    if (!answer.is_object() || !answer.contains("error")) return "<answered " + answer.dump() + ">";
    return answer["error"].get<std::string>();
  }
  // A menu or item made with `new`; its rid.
  ResourceId make(const std::string& kind, const Json& options = Json::object(),
                  std::optional<std::uint32_t> channel = std::nullopt) {
    Json body{{"kind", kind}, {"options", options}};
    if (channel) body["handler"] = channelArgument(*channel);
    const Json answer = run("menu|new", body);
    EXPECT_TRUE(answer.contains("rid")) << answer.dump();
    return answer.value("rid", ResourceId{0});
  }
  // Fills the resources of "main" until only `room` more fit; the fillers' rids.
  std::vector<ResourceId> fillResources(std::size_t room) {
    std::vector<ResourceId> fillers;
    while (session->resources().size() + room < bridge::limits::kResources) {
      fillers.push_back(session->resources().add(std::make_shared<bridge::PageResource>()).value());
    }
    return fillers;
  }
  static constexpr std::string_view kTooManyResources =
      "too many resources held by this web view (limit 10000)";

  static std::string channelArgument(std::uint32_t id) {
    return "__CHANNEL__:" + std::to_string(id);
  }

  // What the page received on one channel, in order.
  static std::vector<Json> messages(const bridge::testing::FakeWebView& view,
                                    std::uint32_t channel) {
    const std::string prefix =
        "window.__BRIDGE_INTERNALS__.runCallback(" + std::to_string(channel) + ", { message: ";
    std::vector<Json> out;
    for (const auto& script : view.scripts) {
      if (!script.starts_with(prefix)) continue;
      const auto end = script.rfind(", index: ");
      out.push_back(Json::parse(script.substr(prefix.size(), end - prefix.size())));
    }
    return out;
  }
  std::vector<Json> received(std::uint32_t channel) const { return messages(*webview, channel); }

  std::vector<std::string> dispatched;  // what reached the program's menu handlers
  std::shared_ptr<bridge::testing::FakeWebView> otherView;
  std::shared_ptr<bridge::Session> other;
};

// The labels of a rendered menu's entries, top to bottom.
inline std::vector<std::string> labels(const std::vector<shell::MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.label);
  return out;
}

// The rendered entry with this label, searched depth first.
inline const shell::MenuItem* entry(const std::vector<shell::MenuItem>& items,
                                    const std::string& label) {
  for (const auto& item : items) {
    if (item.label == label) return &item;
    if (const auto* inner = entry(item.items, label)) return inner;
  }
  return nullptr;
}

}  // namespace selvaro::modules::testing
