#pragma once

#include <optional>
#include <string>

#include "shell/desktop.hpp"

namespace selvaro::services {

// The page's `sound` as the sound table reads it; names match exactly, with case.
struct SoundChoice {
  enum class Kind {
    Silent,        // absent, or a name the table does not know
    Default,       // "Default": the desktop's own notification sound
    Notification,  // "IM", "Mail", "Reminder", "SMS"
    Looping,       // "Alarm", "Alarm2" … "Alarm10", "Call", "Call2" … "Call10", played once
  };
  Kind kind = Kind::Silent;
  std::string name;  // the table's name for Notification and Looping

  bool operator==(const SoundChoice&) const = default;
};

SoundChoice soundChoice(const std::optional<std::string>& sound);

// The same choice for a freedesktop notification server: silence is the `suppress-sound`
// hint, the default sound no hint, and the others the nearest names of the freedesktop sound
// naming specification.
shell::NotificationSound desktopSound(const SoundChoice& choice);

}  // namespace selvaro::services
