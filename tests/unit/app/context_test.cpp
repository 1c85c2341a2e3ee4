/*
 * Checks the values that buildContext derives from a BuildSettings, from the main window up to the
 * package identity, and the inputs that make it fail instead. The context tests start from
 * shipped() and change only the fields they are about, so a differing result can be traced to
 * those fields. buildContext returns a result that may hold an error, which is why the tests
 * assert success before reading through it. The last tests call the version and URL parsers
 * directly, pinning the strictness that the bad-input cases for the context also expect.
 */
#include <gtest/gtest.h>

#include "app/context.hpp"
#include "resources/default_icon.hpp"

namespace selvaro::app {
namespace {

// Leaves version and devUrl at the defaults of BuildSettings. The expected "1.0.0" and the https
// start page in the tests below therefore depend on those defaults as well as on the values set
// here.
BuildSettings shipped() {
  BuildSettings b;
  b.webHost = "app.selvaro.be";
  b.identifier = "be.selvaro.desktop";
  b.company = "Selvaro BV";
  b.copyright = "(c) Selvaro BV";
  b.bundleType = "NSS";
  return b;
}

TEST(AppContext, MainWindowSettingsCarryTheProgramsValues) {
  auto ctx = buildContext(shipped());
  ASSERT_TRUE(ctx) << ctx.error().message;
  // Must be an ASSERT: the next line indexes element 0, which would be out of range if the list
  // were empty.
  ASSERT_EQ(ctx->settings.windows.size(), 1u);
  const auto& w = ctx->settings.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  // The host alone is configured; the https scheme, the login path and the desktop=1 query are
  // added while building, so "app.selvaro.be" becomes this full address.
  EXPECT_EQ(w.url.text, "https://app.selvaro.be/login?desktop=1");
  EXPECT_EQ(w.userAgent, "Selvaro-Desktop/1.0");
  EXPECT_TRUE(w.dragDropEnabled);
  EXPECT_TRUE(w.center);
  // No fixed position may accompany center, so both coordinates have to be absent rather than
  // zero, which would be a real position.
  EXPECT_FALSE(w.x.has_value());
  EXPECT_FALSE(w.y.has_value());
  EXPECT_EQ(w.width, 1400);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.minWidth, 1024);
  EXPECT_EQ(w.minHeight, 700);
  EXPECT_FALSE(w.maxWidth.has_value());
  EXPECT_FALSE(w.maxHeight.has_value());
  // Checks for absence, not for false: an optional holding false would still have a value and fail
  // here.
  EXPECT_FALSE(w.preventOverflow.has_value());
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_EQ(w.title, "Selvaro - Belgian Invoicing");
  EXPECT_FALSE(w.fullscreen);
  EXPECT_TRUE(w.focus && w.focusable);
  EXPECT_FALSE(w.transparent || w.maximized);
  EXPECT_TRUE(w.visible && w.decorations);
  EXPECT_FALSE(w.alwaysOnBottom || w.alwaysOnTop || w.contentProtected || w.skipTaskbar);
  EXPECT_FALSE(w.windowClassname || w.theme || w.additionalBrowserArgs || w.windowEffects);
  EXPECT_TRUE(w.shadow);
  EXPECT_FALSE(w.incognito);
  EXPECT_FALSE(w.parent || w.proxyUrl);
  EXPECT_FALSE(w.zoomHotkeysEnabled || w.browserExtensionsEnabled || w.useHttpsScheme);
  EXPECT_TRUE(w.devtools);
  EXPECT_FALSE(w.backgroundColor || w.backgroundThrottling || w.dataDirectory);
  EXPECT_FALSE(w.javascriptDisabled);
}

TEST(AppContext, AppSettingsSecurityAndIdentity) {
  auto ctx = buildContext(shipped());
  ASSERT_TRUE(ctx);
  const auto& s = ctx->settings;
  EXPECT_EQ(s.productName, "Selvaro");
  EXPECT_EQ(s.version, "1.0.0");
  EXPECT_EQ(s.identifier, "be.selvaro.desktop");
  EXPECT_FALSE(s.trayIcon.has_value());
  EXPECT_FALSE(s.globalApiObject);
  ASSERT_TRUE(s.frontendUrl);
  EXPECT_EQ(s.frontendUrl->text, "https://app.selvaro.be/");
  // With no development address given, both URLs are the site root. The login path belongs to the
  // window's start page only.
  ASSERT_TRUE(s.developmentUrl);
  EXPECT_EQ(s.developmentUrl->text, s.frontendUrl->text);
  EXPECT_TRUE(s.pluginSettings.empty());
  // Vector equality also compares order and length, so moving, adding or dropping an icon in the
  // settings fails this check.
  EXPECT_EQ(s.bundleIcons,
            (std::vector<std::string>{"icons/32x32.png", "icons/64x64.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico",
                                      "icons/icon.png"}));
  EXPECT_EQ(s.webviewInstallMode, shell::WebviewInstallMode::DownloadBootstrapper);

  EXPECT_FALSE(s.security.contentSecurityPolicy || s.security.developmentContentSecurityPolicy);
  EXPECT_FALSE(s.security.freezePrototype);
  EXPECT_EQ(s.security.pattern, "brownfield");
  EXPECT_TRUE(s.security.capabilities.empty());
  EXPECT_FALSE(s.security.headers.has_value());
  EXPECT_FALSE(s.security.assetProtocol);

  EXPECT_EQ(ctx->package.name, "Selvaro");
  // The package keeps the version as parsed numbers with empty pre-release and build parts, while
  // the settings keep it as text; the next check ties the two forms together.
  EXPECT_EQ(ctx->package.version, (shell::SemanticVersion{1, 0, 0, "", ""}));
  EXPECT_EQ(ctx->package.version.text(), "1.0.0");
  EXPECT_EQ(ctx->package.authors, "Selvaro BV");
  EXPECT_EQ(ctx->package.description, "SELVARO Desktop - Belgian Invoicing Platform");
  EXPECT_EQ(ctx->package.packageName, "selvaro-desktop");
  EXPECT_EQ(ctx->pattern, "brownfield");
  EXPECT_TRUE(ctx->globalApiScripts.empty());
  EXPECT_FALSE(ctx->appIcon || ctx->trayIcon);
}

TEST(AppContext, IconIsReferencedNotCopiedAndAssetsAreEmpty) {
  auto ctx = buildContext(shipped());
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->defaultWindowIcon.width, 32u);
  EXPECT_EQ(ctx->defaultWindowIcon.height, 32u);
  // Four bytes for each pixel: 32 * 32 * 4 = 4096.
  EXPECT_EQ(ctx->defaultWindowIcon.rgba.size(), 4096u);
  // Equal addresses, not just equal bytes, show that the context points at the built-in pixel
  // data. A copy would pass the size checks and fail here.
  EXPECT_EQ(ctx->defaultWindowIcon.rgba.data(), resources::defaultWindowIcon().rgba.data());
  // Looking up an unknown asset gives a null pointer, and asking for its hashes gives an empty
  // list, so neither lookup reports an error.
  EXPECT_EQ(ctx->assets.find("index.html"), nullptr);
  EXPECT_TRUE(ctx->assets.entries().empty());
  EXPECT_TRUE(ctx->assets.hashesFor("index.html").empty());
}

// A given devUrl replaces the whole start page, so neither the login path nor the desktop query is
// appended to it. The origin drops the trailing slash but keeps port 18423, as that is not the
// default for http.
TEST(AppContext, DevelopmentAddressIsTheStartPageAndTheLocalOriginBase) {
  auto b = shipped();
  b.devUrl = "http://127.0.0.1:18423/";
  auto ctx = buildContext(b);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->settings.windows[0].url.text, "http://127.0.0.1:18423/");
  EXPECT_EQ(ctx->settings.frontendUrl->origin(), "http://127.0.0.1:18423");
}

TEST(AppContext, BadVersionOrAddressIsAnError) {
  struct Case {
    std::string version, webHost, devUrl;
  };
  // Each row breaks exactly one field and keeps the others acceptable, so a failure can have only
  // that cause. The versions have a missing patch number, a leading zero, an empty pre-release and
  // a "v" prefix; the last two rows hold a host with a space and a caret, and a development
  // address without a scheme.
  for (const auto& c : std::vector<Case>{{"1.0", "app.selvaro.be", ""},
                                         {"01.0.0", "app.selvaro.be", ""},
                                         {"1.0.0-", "app.selvaro.be", ""},
                                         {"v1.0.0", "app.selvaro.be", ""},
                                         {"1.0.0", "bad host^", ""},
                                         {"1.0.0", "app.selvaro.be", "not a url"}}) {
    auto b = shipped();
    b.version = c.version;
    b.webHost = c.webHost;
    b.devUrl = c.devUrl;
    EXPECT_FALSE(buildContext(b)) << c.version << " " << c.webHost << " " << c.devUrl;
  }
}

// The identifier is appended separately to the data base and the cache base, so the two folders
// share a name but not a parent.
TEST(AppContext, ProfileFoldersAreNamedAfterTheIdentifier) {
  const auto folders = profileFolders("be.selvaro.desktop", "/h/.local/share", "/h/.cache");
  EXPECT_EQ(folders.data, "/h/.local/share/be.selvaro.desktop");
  EXPECT_EQ(folders.cache, "/h/.cache/be.selvaro.desktop");
}

TEST(SemanticVersion, ParsesStrictly) {
  struct Case {
    std::string text;
    bool ok;
  };
  // A lone zero is a valid numeric pre-release part, so "1.0.0-0.3.7" passes, while "1.0.0-01"
  // fails for its leading zero. A separator with nothing after it, as in "1.0.0+", is refused too.
  for (const auto& c : std::vector<Case>{{"1.0.0", true},
                                         {"10.20.30", true},
                                         {"1.0.0-alpha.1+build.5", true},
                                         {"1.0.0-0.3.7", true},
                                         {"1.0.0-01", false},
                                         {"1.0", false},
                                         {"1.0.0.0", false},
                                         {"1..0", false},
                                         {"", false},
                                         {"1.0.0+", false},
                                         {"a.b.c", false}}) {
    EXPECT_EQ(shell::parseSemanticVersion(c.text).has_value(), c.ok) << c.text;
  }
  // The hyphen starts the pre-release and the plus starts the build part; neither sign is stored,
  // and text() puts both back to give the input again.
  auto v = shell::parseSemanticVersion("2.3.4-rc.1+x");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 2u);
  EXPECT_EQ(v->minor, 3u);
  EXPECT_EQ(v->patch, 4u);
  EXPECT_EQ(v->preRelease, "rc.1");
  EXPECT_EQ(v->build, "x");
  EXPECT_EQ(v->text(), "2.3.4-rc.1+x");
}

TEST(Url, AbsoluteUrlsAndOrigins) {
  // Scheme and host are compared without regard to case, so parsing lowers both. With no port
  // written, https implies 443, and origin() leaves that default out.
  auto u = shell::parseAbsoluteUrl("HTTPS://App.Selvaro.BE/login?desktop=1");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "app.selvaro.be");
  EXPECT_EQ(u->effectivePort(), 443);
  EXPECT_EQ(u->origin(), "https://app.selvaro.be");
  // Writing the default port out does not make a different origin, and the path plays no part: 443
  // matches the implied port above, whereas 8443 below does not.
  auto explicitPort = shell::parseAbsoluteUrl("https://app.selvaro.be:443/x");
  ASSERT_TRUE(explicitPort);
  EXPECT_TRUE(u->sameOrigin(*explicitPort));
  auto other = shell::parseAbsoluteUrl("https://app.selvaro.be:8443/");
  ASSERT_TRUE(other);
  EXPECT_FALSE(u->sameOrigin(*other));
  // A relative path, an empty string and a name without a scheme are not absolute; the last entry
  // fails because 99999 exceeds the largest port, 65535.
  for (const char* bad : {"/relative/path", "", "no-scheme.example", "http://host:99999/"}) {
    EXPECT_FALSE(shell::parseAbsoluteUrl(bad)) << bad;
  }
}

}  // namespace
}  // namespace selvaro::app
