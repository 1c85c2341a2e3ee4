/*
 * Reads the JSON object a page sends into a NotificationData, member by member. Each helper looks
 * up one key, and either fills its out parameter or returns the reason the value does not fit.
 * readNotificationData runs them all over the same object, then returns the first failure in list
 * order or the finished record.
 */
#include "services/notification_data.hpp"

#include <utility>

#include "bridge/json_fields.hpp"

namespace selvaro::services {
namespace {

using bridge::Json;
using bridge::fields::Failure;
using bridge::fields::member;
using bridge::fields::path;
using bridge::fields::wrongType;

using Reading = std::expected<void, std::string>;

Reading readString(const Json& object, std::string_view key, std::optional<std::string>& out) {
  auto text = bridge::fields::optionalString(object, key, "");
  if (!text) return Failure(text.error());
  // `text` is an expected around an optional: the outer layer carries the type error, the inner
  // one keeps an absent text apart from an empty one.
  out = std::move(*text);
  return {};
}

Reading readBool(const Json& object, std::string_view key, bool& out) {
  auto flag = bridge::fields::optionalBool(object, key, "");
  if (!flag) return Failure(flag.error());
  // The arrow reaches the optional inside the expected, so a flag without a value becomes false.
  out = flag->value_or(false);
  return {};
}

Reading readId(const Json& object, std::optional<std::int32_t>& out) {
  const Json* value = member(object, "id");
  if (value == nullptr) return {};
  auto id = bridge::readInteger<std::int32_t>(*value);
  // The key is put in front here so that the reason names the member.
  if (!id) return Failure("id: " + id.error());
  out = *id;
  return {};
}

Reading readLines(const Json& object, std::vector<std::string>& out) {
  const Json* value = member(object, "inboxLines");
  if (value == nullptr) return {};
  if (!value->is_array()) return wrongType("inboxLines", "a list of strings", *value);
  for (std::size_t i = 0; i < value->size(); ++i) {
    const Json& line = (*value)[i];
    if (!line.is_string()) {
      // For ["a", 5] the first entry is appended, then the failure names inboxLines[1].
      return wrongType("inboxLines[" + std::to_string(i) + "]", "a string", line);
    }
    // Lines before a wrong entry stay in `out`, but the caller then returns the error in place of
    // the record.
    out.push_back(line.get<std::string>());
  }
  return {};
}

// Accepted for its shape only: an object of one of the forms `at`, `interval` or `every`.
Reading checkSchedule(const Json& object) {
  const Json* value = member(object, "schedule");
  if (value == nullptr) return {};
  // No member is looked at, so an empty object passes too.
  if (!value->is_object()) return wrongType("schedule", "an object", *value);
  return {};
}

// Accepted for its shape only: a list of records {id, url}.
Reading checkAttachments(const Json& object) {
  const Json* value = member(object, "attachments");
  if (value == nullptr) return {};
  if (!value->is_array()) return wrongType("attachments", "a list of objects", *value);
  for (std::size_t i = 0; i < value->size(); ++i) {
    // Only the entry's type counts; an empty list passes because the loop never runs.
    if (!(*value)[i].is_object()) {
      return wrongType("attachments[" + std::to_string(i) + "]", "an object", (*value)[i]);
    }
  }
  return {};
}

Reading readExtra(const Json& object, Json& out) {
  const Json* value = member(object, "extra");
  if (value == nullptr) return {};
  if (!value->is_object()) return wrongType("extra", "an object", *value);
  // A copy, so the record does not depend on how long the page's JSON lives; without the member,
  // `out` keeps its empty object.
  out = *value;
  return {};
}

}  // namespace

std::expected<NotificationData, std::string> readNotificationData(const Json& value) {
  // Tested before the readers, which look up members in `value`; the path is empty because the
  // value as a whole is wrong.
  if (!value.is_object()) return wrongType("", "an object", value);
  NotificationData data;
  // A braced list is evaluated in written order, and every reader runs even after one has failed.
  // The order decides which error the page sees: with a wrong title and a wrong sound, it is told
  // about the title.
  const Reading steps[] = {
      readId(value, data.id),
      readString(value, "channelId", data.channelId),
      readString(value, "title", data.title),
      readString(value, "body", data.body),
      checkSchedule(value),
      readString(value, "largeBody", data.largeBody),
      readString(value, "summary", data.summary),
      readString(value, "actionTypeId", data.actionTypeId),
      readString(value, "group", data.group),
      readBool(value, "groupSummary", data.groupSummary),
      readString(value, "sound", data.sound),
      readLines(value, data.inboxLines),
      readString(value, "icon", data.icon),
      readString(value, "largeIcon", data.largeIcon),
      readString(value, "iconColor", data.iconColor),
      checkAttachments(value),
      readExtra(value, data.extra),
      readBool(value, "ongoing", data.ongoing),
      readBool(value, "autoCancel", data.autoCancel),
      readBool(value, "silent", data.silent),
  };
  for (const auto& step : steps) {
    if (!step) return Failure(step.error());
  }
  return data;
}

}  // namespace selvaro::services
