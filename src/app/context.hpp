#pragma once

#include <memory>
#include <string>

#include "bridge/access_rules.hpp"
#include "shell/config.hpp"
#include "shell/image.hpp"
#include "shell/result.hpp"

namespace selvaro::app {

// The values a build fixes. Tests make their own, with a loopback address.
struct BuildSettings {
  std::string webHost;
  std::string identifier;
  std::string company;
  std::string copyright;
  std::string bundleType;
  // Development builds only: loaded instead of the login page, and the local-origin base.
  std::string devUrl;
  // The desktop entry's name, also the name of the program's theme icons.
  std::string desktopEntry = "selvaro-desktop";
  std::string productName = "Selvaro";
  std::string version = "1.0.0";
};

BuildSettings compiledBuildSettings();

// Everything compiled in, built once at start-up and read-only afterwards.
struct AppContext {
  shell::AppSettings settings;
  shell::PageAssets assets;
  shell::ImageView defaultWindowIcon;
  std::optional<shell::ImageView> appIcon;
  std::optional<shell::ImageView> trayIcon;
  shell::PackageIdentity package;
  // The three-letter packaging code the build carries ("NSS", "DEB", …).
  std::string bundleType;
  std::string desktopEntry;
  // The name of the web view's profile folders: the identifier, and for a development build
  // (one with a development address) a name of its own, so it never uses the installed
  // program's profile.
  std::string profileName;
  std::string pattern;
  std::vector<std::string> globalApiScripts;
  // The compiled-in allow-list, shared with the bridge; never changed after start-up.
  std::shared_ptr<bridge::AccessRules> accessRules;
};

// Fails when the version or one of the addresses does not parse, or the access rules do not
// resolve.
shell::Result<AppContext> buildContext(const BuildSettings& build);

// The web view's profile lives under the user's data and cache folders, named after the
// context's profile name.
struct ProfileFolders {
  std::string data;
  std::string cache;
};
ProfileFolders profileFolders(const std::string& profileName, const std::string& dataHome,
                              const std::string& cacheHome);

}  // namespace selvaro::app
