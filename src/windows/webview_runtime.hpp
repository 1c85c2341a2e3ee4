#pragma once

// Rules about the web-view runtime that only the Windows platform acts on; kept here, in
// neutral code, so they are tested on every machine.

#include <optional>
#include <string>
#include <vector>

#include "shell/config.hpp"

namespace selvaro::windows {

// Browser arguments the web view starts with when the window sets none of its own: the
// selection and PDF mini-menus and the SmartScreen check off, autoplay without a gesture.
inline constexpr std::string_view kDefaultBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--autoplay-policy=no-user-gesture-required";

std::string browserArguments(const shell::MainWindowSettings& settings);

struct EnvironmentSetting {
  std::string name;
  std::string value;
};

// Only a fixed runtime shipped with the program points the web view at a folder of its own.
std::optional<EnvironmentSetting> runtimeFolderSetting(shell::WebviewInstallMode mode,
                                                       const std::string& fixedRuntimeFolder);

// Where users get the runtime when it is missing (a setting).
inline constexpr std::string_view kRuntimeDownloadPage =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

// The dialog shown before start-up fails because the runtime is missing for this user.
struct MissingRuntimeDialog {
  std::string windowTitle;
  enum class Icon { Error } icon = Icon::Error;
  enum class Button { Ok };
  std::vector<Button> buttons;
  bool cancellable = true;
  std::string firstParagraph;
  std::string linkLead;  // text before the link in the second paragraph
  std::string linkText;
  std::string linkTarget;
  std::string thirdParagraph;
};

MissingRuntimeDialog missingRuntimeDialog(std::string_view downloadPage = kRuntimeDownloadPage);

}  // namespace selvaro::windows
