// The options of a notification as the page writes them (NotificationData), the sound table,
// and the toast XML made from them: page text never becomes markup.
#include <algorithm>
#include <string>

#include "bridge/page_json.hpp"
#include "services/notification_data.hpp"
#include "services/notification_sound.hpp"
#include "support/fuzz_target.hpp"
#include "windows/toast.hpp"

SELVARO_FUZZ_TARGET(notification_options) {
  namespace services = selvaro::services;
  namespace windows = selvaro::windows;
  using selvaro::fuzz::require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto json = selvaro::bridge::parsePageJson(text);
  if (!json) return 0;
  const auto options = services::readNotificationData(*json);
  if (!options) {
    require(!options.error().empty(), "a refusal without a reason");
    return 0;
  }
  const auto sound = services::soundChoice(options->sound);
  (void)services::desktopSound(sound);
  const windows::ToastContent content{options->title.value_or(""), options->body.value_or(""),
                                      sound};
  for (const int version : {6, 10}) {
    const std::string xml = windows::toastXml(content, version);
    const std::string bare = windows::toastXml({"", "", sound}, version);
    require(std::ranges::count(xml, '<') == std::ranges::count(bare, '<'),
            "page text became markup in a toast", xml);
  }
  return 0;
}
