#pragma once

#include <string>
#include <string_view>

#include "bridge/module.hpp"
#include "services/notification_data.hpp"
#include "services/notification_sound.hpp"
#include "shell/clock.hpp"
#include "shell/desktop.hpp"
#include "shell/task_runner.hpp"

namespace selvaro::services {

// How the program names itself on a notification.
struct NotificationSender {
  std::string productName;   // the title when the page gives none, and the application name
  std::string desktopEntry;  // also the name of the program's theme icon
};

// The title the page gave, or the product name when it gave none.
std::string notificationTitle(const NotificationData& data, std::string_view productName);

// The notification for a freedesktop server. Its summary is the one line a server always shows,
// so an empty title gives the product name there too.
shell::DesktopNotification desktopNotification(const NotificationData& data,
                                               const NotificationSender& sender);

// The page script that replaces window.Notification with one that calls this module.
std::string_view notificationScript();

// `notify`, `request_permission` and `is_permission_granted`, run on the task runner; the other
// commands of the notification command set are not offered and answer "Command … not found".
// Shown on the desktop from a task of its own, under the sender's name, at the pace of
// bridge::limits::kNotifications per web view on `clock`; beyond it `notify` is refused.
bridge::Module notificationModule(shell::Desktop& desktop, shell::TaskRunner& tasks,
                                  NotificationSender sender,
                                  shell::MonotonicClock clock = shell::systemMonotonicClock());

}  // namespace selvaro::services
