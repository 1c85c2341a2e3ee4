#pragma once

// The records the shell is configured with. Their values are the program's own and are
// filled in by the application layer; the shell only reads them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/image.hpp"
#include "shell/url.hpp"

namespace selvaro::shell {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string preRelease;
  std::string build;

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
  std::string text() const;
};

// Strict semantic-versioning 2.0 parse (no leading zeros, no "v" prefix).
Result<SemanticVersion> parseSemanticVersion(std::string_view text);

enum class ScrollBarStyle { Default };

// Every field of the one window, in declared order.
struct MainWindowSettings {
  std::string label;
  bool create = true;
  Url url;
  std::optional<std::string> userAgent;
  bool dragDropEnabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  std::optional<bool> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> windowClassname;
  std::optional<std::string> theme;
  std::optional<std::string> additionalBrowserArgs;
  bool shadow = true;
  std::optional<std::string> windowEffects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxyUrl;
  bool zoomHotkeysEnabled = false;
  bool browserExtensionsEnabled = false;
  bool useHttpsScheme = false;
  bool devtools = true;
  std::optional<std::string> backgroundColor;
  std::optional<std::string> backgroundThrottling;
  bool javascriptDisabled = false;
  std::optional<std::string> dataDirectory;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
};

struct SecuritySettings {
  std::optional<std::string> contentSecurityPolicy;
  std::optional<std::string> developmentContentSecurityPolicy;
  bool freezePrototype = false;
  std::string pattern = "brownfield";
  std::vector<std::string> capabilities;
  std::optional<std::map<std::string, std::string>> headers;
  bool assetProtocol = false;
};

enum class WebviewInstallMode { DownloadBootstrapper, FixedRuntime };

struct AppSettings {
  std::optional<std::string> productName;
  std::optional<std::string> version;
  std::string identifier;
  std::vector<MainWindowSettings> windows;
  SecuritySettings security;
  std::optional<std::string> trayIcon;
  bool globalApiObject = false;
  std::optional<Url> frontendUrl;
  std::optional<Url> developmentUrl;
  std::map<std::string, nlohmann::json> pluginSettings;
  std::vector<std::string> bundleIcons;
  WebviewInstallMode webviewInstallMode = WebviewInstallMode::DownloadBootstrapper;
};

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string packageName;
};

// Files the program could serve to its own pages. It serves none, so every lookup misses.
class PageAssets {
 public:
  struct Entry {
    std::string path;
    std::vector<std::uint8_t> bytes;
  };
  const Entry* find(std::string_view path) const;
  const std::vector<Entry>& entries() const { return entries_; }
  const std::vector<std::string>& globalHashes() const { return globalHashes_; }
  std::vector<std::string> hashesFor(std::string_view page) const;
  void onReady() const {}

 private:
  std::vector<Entry> entries_;
  std::vector<std::string> globalHashes_;
};

// What the program says about itself and its build, for the commands that report it.
struct ProgramFacts {
  AppSettings settings;
  PackageIdentity package;
  std::string bundleType;    // the packaging code compiled in ("NSS", "DEB", …)
  std::string desktopEntry;  // the desktop entry's name, also the theme icons' name
};

}  // namespace selvaro::shell
