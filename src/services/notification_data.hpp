#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bridge/invocation.hpp"
#include "bridge/wire.hpp"

namespace selvaro::services {

// The record a page passes to `notify` as `options`. Every key is read with its type, so a page
// learns about a wrong one; only title, body, icon and sound are used by the desktops we show
// notifications on. The schedule and the attachments are checked for their shape and ignored.
struct NotificationData {
  std::optional<std::int32_t> id;
  std::optional<std::string> channelId;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> largeBody;
  std::optional<std::string> summary;
  std::optional<std::string> actionTypeId;
  std::optional<std::string> group;
  bool groupSummary = false;
  std::optional<std::string> sound;
  std::vector<std::string> inboxLines;
  std::optional<std::string> icon;
  std::optional<std::string> largeIcon;
  std::optional<std::string> iconColor;
  bridge::Json extra = bridge::Json::object();
  bool ongoing = false;
  bool autoCancel = false;
  bool silent = false;
};

// The reason names the member that is wrong: "title: expected a string, got number".
std::expected<NotificationData, std::string> readNotificationData(const bridge::Json& value);

}  // namespace selvaro::services

template <>
struct selvaro::bridge::ArgTraits<selvaro::services::NotificationData> {
  static std::expected<services::NotificationData, std::string> read(const Json& value,
                                                                     const Invocation&) {
    return services::readNotificationData(value);
  }
};
