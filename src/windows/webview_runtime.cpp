/*
 * Works out the web view's start-up arguments, its runtime folder variable and the missing-runtime
 * dialog as plain values; applying or showing them is left to the caller.
 */
#include "windows/webview_runtime.hpp"

namespace selvaro::windows {

std::string browserArguments(const shell::MainWindowSettings& settings) {
  // A window's own arguments replace the defaults whole, even when empty, so one that adds a
  // switch must repeat the defaults it wants kept.
  return settings.additionalBrowserArgs.value_or(std::string(kDefaultBrowserArguments));
}

std::optional<EnvironmentSetting> runtimeFolderSetting(shell::WebviewInstallMode mode,
                                                       const std::string& fixedRuntimeFolder) {
  if (mode != shell::WebviewInstallMode::FixedRuntime) return std::nullopt;
  // WebView2 reads this variable while creating its environment, so it must be set before then.
  return EnvironmentSetting{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixedRuntimeFolder};
}

MissingRuntimeDialog missingRuntimeDialog(std::string_view downloadPage) {
  MissingRuntimeDialog dialog;
  dialog.windowTitle = "Error";
  dialog.buttons = {MissingRuntimeDialog::Button::Ok};
  dialog.cancellable = true;
  dialog.firstParagraph = "Could not find the WebView2 Runtime.";
  dialog.linkLead = "Make sure it is installed or download it from ";
  dialog.linkText = std::string(downloadPage);
  dialog.linkTarget = std::string(downloadPage);
  dialog.thirdParagraph =
      "You may have it installed on another user account, but it is not available for this one.";
  return dialog;
}

}  // namespace selvaro::windows
