/*
 * Builds a toast's XML and picks the identifier it is shown under. Notification data is first
 * resolved into title, body and sound, which are then joined into one string, with title and body
 * escaped on the way.
 */
#include "windows/toast.hpp"

#include "shell/markup.hpp"

namespace selvaro::windows {
namespace {

std::string audioPart(const SoundChoice& sound) {
  using Kind = SoundChoice::Kind;
  switch (sound.kind) {
    case Kind::Silent:
      return R"(<audio silent="true" />)";
    case Kind::Default:
      // Without an audio element, Windows plays its default toast sound.
      return "";
    case Kind::Notification:
      // The name is only the last part: "IM" gives ms-winsoundevent:Notification.IM.
      return R"(<audio src="ms-winsoundevent:Notification.)" + sound.name + R"(" />)";
    case Kind::Looping:
      return R"(<audio src="ms-winsoundevent:Notification.Looping.)" + sound.name + R"(" />)";
  }
  return "";
}

std::string text(std::string_view id, std::string_view content) {
  return R"(<text id=")" + std::string(id) + R"(">)" +
         shell::escapeXml(content, shell::Escaping::AttributeSafe) + "</text>";
}

}  // namespace

std::string toastXml(const ToastContent& content, int systemMajorVersion) {
  const std::string_view templateName = systemMajorVersion < 7 ? "ToastText04" : "ToastGeneric";
  // The empty second text keeps the body in the third field of ToastText04.
  return R"(<toast duration="short"><visual><binding template=")" + std::string(templateName) +
         R"(">)" + text("1", content.title) + text("2", "") + text("3", content.body) +
         "</binding></visual>" + audioPart(content.sound) + "<actions></actions></toast>";
}

std::string toastAppId(std::string_view executableFolder, std::string_view identifier) {
  // Only the end is compared: C:\app\target\debug matches, but a trailing backslash or a deeper
  // folder does not.
  if (executableFolder.ends_with("\\target\\debug") ||
      executableFolder.ends_with("\\target\\release")) {
    return std::string(kPowerShellAppId);
  }
  return std::string(identifier);
}

ToastContent toastContent(const services::NotificationData& data, std::string_view productName) {
  return {services::notificationTitle(data, productName), data.body.value_or(""),
          services::soundChoice(data.sound)};
}

}  // namespace selvaro::windows
