/*
 * Turns the values a build fixes into the AppContext that the application is built from.
 * compiledBuildSettings gathers the constants, and buildContext derives the addresses, parses them
 * and fills the window, package and profile data. profileFolders is used later, when a window is
 * created, to turn the profile name into folders.
 */
#include "app/context.hpp"

#include "app/build_config.hpp"
#include "app/program_access.hpp"
#include "resources/default_icon.hpp"

namespace selvaro::app {

// The product name and version are not set here, so they keep the defaults from BuildSettings; the
// desktop entry's default is overwritten.
BuildSettings compiledBuildSettings() {
  BuildSettings s;
  s.webHost = build::kWebHost;
  s.identifier = build::kIdentifier;
  s.company = build::kCompany;
  s.copyright = build::kCopyright;
  s.bundleType = build::kBundleType;
  s.devUrl = build::kDevUrl;
  s.desktopEntry = build::kDesktopEntry;
  return s;
}

namespace {

shell::MainWindowSettings mainWindow(shell::Url url) {
  shell::MainWindowSettings w;
  w.label = std::string(shell::kMainWindowLabel);
  // Application::createStartupWindows skips an entry whose create flag is false, so without this
  // no main window would open.
  w.create = true;
  w.url = std::move(url);
  w.userAgent = "Selvaro-Desktop/1.0";
  w.dragDropEnabled = true;
  w.center = true;
  w.width = 1400;
  w.height = 900;
  w.minWidth = 1024;
  w.minHeight = 700;
  w.resizable = true;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  w.title = "Selvaro - Belgian Invoicing";
  w.fullscreen = false;
  w.focus = true;
  w.focusable = true;
  w.transparent = false;
  w.maximized = false;
  w.visible = true;
  w.decorations = true;
  w.alwaysOnBottom = false;
  w.alwaysOnTop = false;
  w.contentProtected = false;
  w.skipTaskbar = false;
  w.shadow = true;
  w.incognito = false;
  w.zoomHotkeysEnabled = false;
  w.browserExtensionsEnabled = false;
  // bridgeConfig reads this flag from the first window in the list, so it also decides the scheme
  // setting of the whole bridge.
  w.useHttpsScheme = false;
  w.devtools = true;
  w.javascriptDisabled = false;
  return w;
}

}  // namespace

shell::Result<AppContext> buildContext(const BuildSettings& build) {
  // A non-empty development address replaces both the root and the start page unchanged. Otherwise
  // the root is built from the web host, and the start page adds the login path with desktop=1 to
  // it.
  const bool dev = !build.devUrl.empty();
  const std::string root = dev ? build.devUrl : "https://" + build.webHost + "/";
  const std::string start = dev ? build.devUrl : root + "login?desktop=1";

  // Every step that can fail runs before the context is made, so a caller gets either a full
  // context or the first error, with the version checked before the addresses.
  auto version = shell::parseSemanticVersion(build.version);
  if (!version) return std::unexpected(version.error());
  auto startUrl = shell::parseAbsoluteUrl(start);
  if (!startUrl) return std::unexpected(startUrl.error());
  auto rootUrl = shell::parseAbsoluteUrl(root);
  if (!rootUrl) return std::unexpected(rootUrl.error());
  auto accessRules = programAccessRules();
  if (!accessRules) return std::unexpected(accessRules.error());

  AppContext ctx;
  auto& s = ctx.settings;
  s.productName = build.productName;
  s.version = build.version;
  s.identifier = build.identifier;
  s.windows.push_back(mainWindow(*startUrl));
  s.security.pattern = "brownfield";
  s.globalApiObject = false;
  // The root address goes here, not the start page, so the login path and query stay out of the
  // address bridgeConfig passes on.
  s.frontendUrl = *rootUrl;
  s.developmentUrl = *rootUrl;
  s.bundleIcons = {"icons/32x32.png",      "icons/64x64.png", "icons/128x128.png",
                   "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico",
                   "icons/icon.png"};

  ctx.defaultWindowIcon = resources::defaultWindowIcon();
  ctx.package = shell::PackageIdentity{
      .name = build.productName,
      .version = *version,
      .authors = build.company,
      .description = "SELVARO Desktop - Belgian Invoicing Platform",
      .packageName = "selvaro-desktop",
  };
  ctx.bundleType = build.bundleType;
  ctx.desktopEntry = build.desktopEntry;
  ctx.profileName = dev ? build.identifier + ".dev" : build.identifier;
  // Copied from the security settings so that the two cannot differ when the page scripts are made
  // from this one.
  ctx.pattern = s.security.pattern;
  ctx.accessRules = std::move(*accessRules);
  return ctx;
}

// Only joins text and creates nothing on disk: a data home "/d" with the profile name "p" gives
// "/d/p".
ProfileFolders profileFolders(const std::string& profileName, const std::string& dataHome,
                              const std::string& cacheHome) {
  return {dataHome + "/" + profileName, cacheHome + "/" + profileName};
}

}  // namespace selvaro::app
