/*
 * Turns a page's notification request into a desktop notification. The `notify` handler gets its
 * options already read into NotificationData, takes one allowance from the session, builds the
 * notification and hands it to a spawned task, then resolves the call. desktopNotification picks
 * the texts and the sound on the way. The two permission commands touch no state and answer with
 * constants.
 */
#include "services/notification.hpp"

#include <utility>

#include "bridge/allowances.hpp"
#include "bridge/session.hpp"
#include "shell/log.hpp"

namespace selvaro::services {

std::string notificationTitle(const NotificationData& data, std::string_view productName) {
  return data.title.value_or(std::string(productName));
}

shell::DesktopNotification desktopNotification(const NotificationData& data,
                                               const NotificationSender& sender) {
  std::string summary = notificationTitle(data, sender.productName);
  // value_or replaces only an absent title, so a title of "" is still empty here; a title of one
  // space is kept.
  if (summary.empty()) summary = sender.productName;
  return {
      .appName = sender.productName,
      .iconName = sender.desktopEntry,
      .desktopEntry = sender.desktopEntry,
      .summary = std::move(summary),
      .body = data.body.value_or(""),
      .sound = desktopSound(soundChoice(data.sound)),
  };
}

// `desktop` and `tasks` are captured as pointers, so both must outlive the module, and `desktop`
// also the tasks spawned here.
bridge::Module notificationModule(shell::Desktop& desktop, shell::TaskRunner& tasks,
                                  NotificationSender sender, shell::MonotonicClock clock) {
  using bridge::CommandContext;
  using bridge::Invocation;

  bridge::Module module("notification");
  module.withScript(std::string(notificationScript()));
  module
      .async(
          "notify",
          [desktop = &desktop, tasks = &tasks, sender = std::move(sender),
           clock = std::move(clock)](CommandContext& context, Invocation& call,
                                     NotificationData options) {
            // Refused, not queued: a notification shown late is worth less than none.
            if (!context.session().allowances().take("notify", bridge::limits::kNotifications,
                                                     clock())) {
              // Returning here leaves a refused call without a notification built or a task
              // spawned.
              return call.rejectMessage(bridge::paceRefusal("notifications from this web view",
                                                            bridge::limits::kNotifications));
            }
            // Built before the spawn so that the task owns its data and needs neither `options`
            // nor `sender`.
            auto notification = desktopNotification(options, sender);
            // Shown from a task of its own: the page is answered at once, and whatever the
            // desktop then meets is not the page's concern; neither is a task pool too busy
            // to take it.
            const bool queued =
                tasks->spawn([desktop, notification = std::move(notification)]() mutable {
                  // Moving out of the capture needs the mutable lambda and leaves nothing to show
                  // on a second run.
                  desktop->notify(std::move(notification), nullptr);
                });
            if (!queued) shell::log::line("a notification was not shown: the task pool refused it");
            call.resolve(nullptr);
          },
          bridge::Required<NotificationData>{"options"})
      .async("request_permission",
             [](CommandContext&, Invocation& call) { call.resolve("granted"); })
      .async("is_permission_granted",
             [](CommandContext&, Invocation& call) { call.resolve(true); });
  return module;
}

}  // namespace selvaro::services
