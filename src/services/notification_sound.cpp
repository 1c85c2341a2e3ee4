/*
 * Maps the page's sound name to a desktop sound in two steps. soundChoice sorts the name into a
 * kind and keeps the name where the kind alone does not settle the sound; desktopSound turns that
 * pair into silence, the default or a named sound. An unknown name ends as silence, not as an
 * error.
 */
#include "services/notification_sound.hpp"

#include <array>
#include <string_view>

namespace selvaro::services {
namespace {

constexpr std::array<std::string_view, 4> kNotificationSounds{"IM", "Mail", "Reminder", "SMS"};

// "Alarm", then "Alarm2" to "Alarm10": the base name alone or followed by 2 … 10.
bool isLooping(std::string_view name, std::string_view base) {
  if (!name.starts_with(base)) return false;
  // With base "Alarm", "Alarm7" leaves "7" and passes, while "Alarm1", "Alarm02" and "Alarm11"
  // match none of the tests below.
  const auto number = name.substr(base.size());
  if (number.empty()) return true;
  if (number == "10") return true;
  return number.size() == 1 && number[0] >= '2' && number[0] <= '9';
}

}  // namespace

SoundChoice soundChoice(const std::optional<std::string>& sound) {
  using Kind = SoundChoice::Kind;
  if (!sound) return {};
  const std::string& name = *sound;
  if (name == "Default") return {Kind::Default, {}};
  for (const auto known : kNotificationSounds) {
    if (name == known) return {Kind::Notification, name};
  }
  if (isLooping(name, "Alarm") || isLooping(name, "Call")) return {Kind::Looping, name};
  return {};
}

shell::NotificationSound desktopSound(const SoundChoice& choice) {
  using Kind = SoundChoice::Kind;
  switch (choice.kind) {
    case Kind::Silent:
      return shell::Silence{};
    case Kind::Default:
      return shell::DesktopDefaultSound{};
    case Kind::Notification:
      if (choice.name == "Mail") return shell::NamedSound{"message-new-email"};
      if (choice.name == "Reminder") return shell::NamedSound{"bell"};
      return shell::NamedSound{"message-new-instant"};  // "IM" and "SMS"
    case Kind::Looping:
      // The prefix is enough to tell the two families apart, because soundChoice admits only Alarm
      // and Call names to this kind.
      if (choice.name.starts_with("Call")) return shell::NamedSound{"phone-incoming-call"};
      return shell::NamedSound{"alarm-clock-elapsed"};
  }
  return shell::Silence{};
}

}  // namespace selvaro::services
