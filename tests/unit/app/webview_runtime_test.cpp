/*
 * Checks what the program hands to the WebView2 runtime on Windows: the browser arguments of a
 * window, the setting for the runtime folder, and the dialog for a missing runtime. The functions
 * under test return plain values, so nothing here opens a window or a web view.
 */
#include <gtest/gtest.h>

#include "app/context.hpp"
#include "windows/webview_runtime.hpp"

namespace selvaro::windows {
namespace {

TEST(WebViewRuntime, ShippedWindowStartsWithTheDefaultBrowserArguments) {
  app::BuildSettings build;
  build.webHost = "app.selvaro.be";
  build.identifier = "be.selvaro.desktop";
  auto ctx = app::buildContext(build);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(browserArguments(ctx->settings.windows[0]),
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--autoplay-policy=no-user-gesture-required");
  // Arguments of a window's own replace the defaults and are not appended to them: whoever sets
  // them must repeat the defaults worth keeping.
  auto custom = ctx->settings.windows[0];
  custom.additionalBrowserArgs = "--lang=nl-BE";
  EXPECT_EQ(browserArguments(custom), "--lang=nl-BE");
}

TEST(WebViewRuntime, OnlyAFixedRuntimeSetsTheRuntimeFolder) {
  // The folder is given here too, yet no setting results; the install mode alone decides.
  EXPECT_FALSE(runtimeFolderSetting(shell::WebviewInstallMode::DownloadBootstrapper, "C:\\rt"));
  const auto fixed = runtimeFolderSetting(shell::WebviewInstallMode::FixedRuntime, "C:\\rt");
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->name, "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  EXPECT_EQ(fixed->value, "C:\\rt");
}

TEST(WebViewRuntime, MissingRuntimeDialogText) {
  const auto dialog = missingRuntimeDialog("https://example.test/runtime");
  EXPECT_EQ(dialog.windowTitle, "Error");
  EXPECT_EQ(dialog.icon, MissingRuntimeDialog::Icon::Error);
  EXPECT_EQ(dialog.buttons, std::vector{MissingRuntimeDialog::Button::Ok});
  EXPECT_TRUE(dialog.cancellable);
  EXPECT_EQ(dialog.firstParagraph, "Could not find the WebView2 Runtime.");
  EXPECT_EQ(dialog.linkLead, "Make sure it is installed or download it from ");
  EXPECT_EQ(dialog.linkText, "https://example.test/runtime");
  EXPECT_EQ(dialog.linkTarget, dialog.linkText);
  EXPECT_EQ(dialog.thirdParagraph,
            "You may have it installed on another user account, but it is not available for "
            "this one.");
  // Without an argument the link leads to the built-in download page.
  EXPECT_EQ(missingRuntimeDialog().linkTarget, kRuntimeDownloadPage);
}

}  // namespace
}  // namespace selvaro::windows
