#pragma once

#include <string>
#include <string_view>

#include "services/notification.hpp"
#include "services/notification_sound.hpp"

// The notification as a Windows toast: the XML handed to the system, and the identifier it is
// shown under. Pure rules, kept for the Windows desktop and tested everywhere.
namespace selvaro::windows {

using services::SoundChoice;

// The identifier under which the system's PowerShell shows toasts; a build run from its output
// folder has no registered identifier of its own.
inline constexpr std::string_view kPowerShellAppId =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

struct ToastContent {
  std::string title;
  std::string body;
  SoundChoice sound;
};

// One `toast` element: the generic template (the text template on systems whose major version
// is below 7), title, empty subtitle and body as escaped text, the audio part, no actions.
std::string toastXml(const ToastContent& content, int systemMajorVersion);

// The application's identifier, or PowerShell's when the executable runs from a build output
// folder (a path ending in \target\debug or \target\release, compared with case).
std::string toastAppId(std::string_view executableFolder, std::string_view identifier);

// The toast a page's notification becomes; the title falls back to the product name.
ToastContent toastContent(const services::NotificationData& data, std::string_view productName);

}  // namespace selvaro::windows
