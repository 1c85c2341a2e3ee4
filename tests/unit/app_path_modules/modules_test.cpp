// The `app`, `path` and `resources` modules on a bridge as the program builds it, called through
// protocol requests, so argument errors and refusals are the real ones.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "bridge/bridge.hpp"
#include "modules/app.hpp"
#include "modules/path.hpp"
#include "modules/resources.hpp"
#include "unit/app/fake_platform.hpp"
#include "unit/bridge/bridge_fixture.hpp"

namespace selvaro::modules {
namespace {

using bridge::Json;
using namespace bridge::testing;

// The product name and the package name are equal here, so a test that wants to know which one is
// used has to change one of them. The bundle type is a packaging code: "NSS" is answered as
// "nsis".
shell::ProgramFacts programFacts(std::string bundleType = "NSS") {
  shell::ProgramFacts facts;
  facts.settings.productName = "Selvaro";
  facts.settings.version = "1.0.0";
  facts.settings.identifier = "be.selvaro.desktop";
  facts.package.name = "Selvaro";
  facts.package.version = {.major = 1, .minor = 0, .patch = 0, .preRelease = {}, .build = {}};
  facts.bundleType = std::move(bundleType);
  return facts;
}

// A bridge with the three modules and the web view "main"; answers come back as text: the JSON
// value, or "error: " and the message.
class ModuleHost {
 public:
  // Builds the bridge, registers the modules and opens the web view "main", so a new host can take
  // calls at once. EXPECT is used because the ASSERT macros return from the function, which a
  // constructor does not allow.
  explicit ModuleHost(const shell::ProgramFacts& facts = programFacts()) {
    bridge::BridgeConfig config;
    config.frontendUrl = *shell::parseAbsoluteUrl(std::string(kLocalOrigin) + "/");
    config.os = shell::OsFamily::Linux;
    pageBridge = bridge::Bridge::create(config, testKey(), std::make_shared<FakeAccess>(),
                                        bridge::BridgeRuntime{.mainThread = main, .tasks = tasks});
    // The module goes on consulting this desktop object: a later test erases folders from it after
    // construction and gets other answers.
    EXPECT_TRUE(pageBridge->registerModule(
        pathModule(shell::PlatformTraits::linuxDesktop(), desktop, facts.settings.identifier)));
    EXPECT_TRUE(pageBridge->registerModule(appModule(facts)));
    EXPECT_TRUE(pageBridge->registerModule(resourcesModule()));
    mainSession = openWebView("main");
  }

  // A web view of the window "main".
  std::shared_ptr<bridge::Session> openWebView(const std::string& label) {
    // Only the web view's label varies. The window is "main" for each of them, so two views can
    // share a window and still have separate sessions.
    auto view = std::make_shared<FakeWebView>(label, main, std::string(kLocalOrigin) + "/");
    // Keeps the fake view alive as long as the host.
    views.push_back(view);
    auto session = pageBridge->openSession({shell::Label{"main"}, shell::Label{label}}, {});
    session->attach(view);
    return session;
  }

  // Sends one command through the protocol and returns its answer as text. The responder records
  // what comes back, the queues are run by hand, and the one response is then unpacked.
  std::string call(std::string_view command, std::string body = "{}",
                   std::string_view webview = "main") {
    auto responder = std::make_shared<RecordingResponder>();
    pageBridge->handleProtocolRequest(shell::Label{std::string(webview)},
                                      protocolRequest(command, body, {kKey, kLocalOrigin, {}}),
                                      responder);
    // One round is main thread, worker, main thread: a command may start on the first, work on the
    // second and answer on the third. A command that needs more hops would show up as "<0
    // answers>".
    main.drain();
    tasks.runOnWorker();
    main.drain();
    // A missing or doubled answer becomes text such as "<2 answers>", so the comparison in the
    // test fails with a readable reason.
    if (responder->count() != 1) return "<" + std::to_string(responder->count()) + " answers>";
    const auto& response = responder->responses.front();
    if (header(response, "Bridge-Response") == "error") {
      // The error body is a JSON string; parsing it removes the quotes. A successful answer stays
      // raw JSON, which is why expected strings such as "Selvaro" keep theirs.
      return "error: " + Json::parse(bodyText(response)).get<std::string>();
    }
    return bodyText(response);
  }

  // Members are destroyed in reverse order, so the fakes declared before pageBridge outlive the
  // bridge and the sessions that work with them.
  FakeMainThread main;
  FakeTaskRunner tasks;
  selvaro::testing::FakeWindows windows{main};
  selvaro::testing::FakeTray tray;
  selvaro::testing::FakeDesktop desktop;
  selvaro::testing::FakeAppearance appearance;
  selvaro::testing::FakeMenus menus;
  std::shared_ptr<bridge::Bridge> pageBridge;
  std::vector<std::shared_ptr<FakeWebView>> views;
  std::shared_ptr<bridge::Session> mainSession;
};

// The command is written without its "plugin:" prefix, which expectAnswers adds: "app|name" is
// sent as "plugin:app|name".
struct CallCase {
  std::string command;
  std::string body;
  std::string expected;
};

// Sends the cases in order to the same host. A mismatch is reported with its command and body, and
// the remaining cases still run.
void expectAnswers(ModuleHost& host, std::span<const CallCase> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(host.call("plugin:" + c.command, c.body), c.expected) << c.command << " " << c.body;
  }
}

TEST(AppModule, AnswersWhatTheProgramSaysAboutItself) {
  ModuleHost host;
  // The host_version does not come from programFacts. An argument that a command does not know,
  // such as a name sent to app|name, is ignored.
  const CallCase cases[] = {
      {"app|name", "{}", R"("Selvaro")"},
      {"app|version", "{}", R"("1.0.0")"},
      {"app|identifier", "{}", R"("be.selvaro.desktop")"},
      {"app|host_version", "{}", R"("2.9.5")"},
      {"app|bundle_type", "{}", R"("nsis")"},
      {"app|name", R"({"name": "other"})", R"("Selvaro")"},
      // Allowed for the page, but nothing on this platform answers them.
      {"app|register_listener", R"({"event": "x"})", "error: Command register_listener not found"},
      {"app|remove_listener", "{}", "error: Command remove_listener not found"},
  };
  expectAnswers(host, cases);
}

TEST(AppModule, NameVersionAndIdentifierComeFromThePackageAndSettings) {
  auto facts = programFacts();
  // Differs from the package name on purpose: the answer must be "Selvaro Beta", while the
  // identifier does come from the settings.
  facts.settings.productName = "Not the package name";
  facts.package.name = "Selvaro Beta";
  // The parts are joined with dots and the pre-release follows a hyphen, which gives 2.10.3-rc.1.
  facts.package.version = {.major = 2, .minor = 10, .patch = 3, .preRelease = "rc.1", .build = {}};
  facts.settings.identifier = "be.example.desktop";
  ModuleHost host(std::move(facts));
  const CallCase cases[] = {
      {"app|name", "{}", R"("Selvaro Beta")"},
      {"app|version", "{}", R"("2.10.3-rc.1")"},
      {"app|identifier", "{}", R"("be.example.desktop")"},
  };
  expectAnswers(host, cases);
}

// Codes match exactly and by case: "nss" and "DEBS" give null, and so does "NSIS", although "nsis"
// is an answer. An unknown code is not an error.
TEST(AppModule, BundleTypeOfEveryPackagingCode) {
  const struct {
    std::string code;
    std::string expected;
  } cases[] = {
      {"NSS", R"("nsis")"}, {"DEB", R"("deb")"}, {"RPM", R"("rpm")"}, {"APP", R"("appimage")"},
      {"MSI", R"("msi")"},  {"nss", "null"},     {"", "null"},        {"DMG", "null"},
      {"DEBS", "null"},     {"NSIS", "null"},
  };
  for (const auto& c : cases) {
    // The facts are fixed when the host is built, so each code needs a host of its own.
    ModuleHost host(programFacts(c.code));
    EXPECT_EQ(host.call("plugin:app|bundle_type"), c.expected) << "code '" << c.code << "'";
  }
}

TEST(PathModule, LexicalCommands) {
  ModuleHost host;
  // These commands work on the text of the path alone. Joining "/a", "b" and "../c.txt" gives
  // "/a/b/../c.txt" and then "/a/c.txt". In resolve a later absolute path starts afresh, so "/c"
  // discards "/a" and "b", and the final slash is dropped, while normalize keeps it.
  const CallCase cases[] = {
      {"path|basename", R"({"path": "/a/b.txt"})", R"("b.txt")"},
      {"path|basename", R"({"path": "/a/b.txt", "ext": ".txt"})", R"("b")"},
      {"path|basename", R"({"path": "/a/b.txt", "ext": null})", R"("b.txt")"},
      {"path|basename", R"({"path": "/"})", R"("")"},
      {"path|dirname", R"({"path": "/a/b/"})", R"("/a")"},
      {"path|dirname", R"({"path": "b"})", R"(".")"},
      {"path|extname", R"({"path": "report.tar.gz"})", R"(".gz")"},
      {"path|extname", R"({"path": ".profile"})", R"("")"},
      {"path|is_absolute", R"({"path": "/a"})", "true"},
      {"path|is_absolute", R"({"path": "a/b"})", "false"},
      {"path|normalize", R"({"path": "/a/./b/../c//"})", R"("/a/c/")"},
      {"path|join", R"({"paths": ["/a", "b", "../c.txt"]})", R"("/a/c.txt")"},
      {"path|join", R"({"paths": []})", R"(".")"},
      {"path|resolve", R"({"paths": ["/a", "b", "/c", "d/"]})", R"("/c/d")"},
      {"path|resolve", R"({"paths": ["a", "b"]})",
       "error: none of the paths is absolute, and the program has no working folder to resolve "
       "them against"},
  };
  expectAnswers(host, cases);
}

TEST(PathModule, ArgumentErrors) {
  ModuleHost host;
  // Separates a missing key, an empty path and a wrong type, each with its own wording. Wrong
  // types carry the JSON library's text, so a change of wording there shows up here. Positions
  // count from 0: in ["a", ""] the empty path is at index 1.
  const CallCase cases[] = {
      {"path|basename", "{}", "error: command basename missing required key path"},
      {"path|dirname", R"({"path": ""})",
       "error: invalid args `path` for command `dirname`: the path is empty"},
      {"path|is_absolute", R"({"path": ""})",
       "error: invalid args `path` for command `is_absolute`: the path is empty"},
      {"path|extname", R"({"path": 5})",
       "error: invalid args `path` for command `extname`: [json.exception.type_error.302] type "
       "must be string, but is number"},
      {"path|basename", R"({"path": "a", "ext": 1})",
       "error: invalid args `ext` for command `basename`: [json.exception.type_error.302] type "
       "must be string, but is number"},
      {"path|join", R"({"paths": "a/b"})",
       "error: invalid args `paths` for command `join`: [json.exception.type_error.302] type "
       "must be array, but is string"},
      {"path|join", R"({"paths": ["a", ""]})",
       "error: invalid args `paths` for command `join`: the path at index 1 is empty"},
      {"path|resolve", R"({"paths": ["/a", 3]})",
       "error: invalid args `paths` for command `resolve`: [json.exception.type_error.302] type "
       "must be string, but is number"},
  };
  expectAnswers(host, cases);
}

// The page sends bare numbers, so each number must keep its meaning. The table covers 1 to 23
// without a gap.
TEST(PathModule, ResolveDirectoryMapsEveryBaseDirectory) {
  ModuleHost host;
  const std::string home = "/home/test";
  // Numbers 13 to 17 are the application's own folders: the user's folder plus the identifier, and
  // for 17 also "logs" below the state folder. Number 14, for instance, is number 4 with
  // "/be.selvaro.desktop" added.
  const struct {
    int number;
    std::string expected;
  } cases[] = {
      {1, home + "/Music"},
      {2, home + "/.cache"},
      {3, home + "/.config"},
      {4, home + "/.local/share"},
      {5, home + "/.local/share"},
      {6, home + "/Documents"},
      {7, home + "/Downloads"},
      {8, home + "/Pictures"},
      {9, home + "/Public"},
      {10, home + "/Videos"},
      {11, "error: the Resource directory does not exist on this platform"},
      {12, "/tmp"},
      {13, home + "/.config/be.selvaro.desktop"},
      {14, home + "/.local/share/be.selvaro.desktop"},
      {15, home + "/.local/share/be.selvaro.desktop"},
      {16, home + "/.cache/be.selvaro.desktop"},
      {17, home + "/.local/state/be.selvaro.desktop/logs"},
      {18, home + "/Desktop"},
      {19, home + "/.local/bin"},
      {20, home + "/.local/share/fonts"},
      {21, home},
      {22, "/run/user/1000"},
      {23, home + "/Templates"},
  };
  for (const auto& c : cases) {
    const auto answer =
        host.call("plugin:path|resolve_directory", Json{{"directory", c.number}}.dump());
    // Errors come back as plain text, paths as JSON; dump adds the quotes and escapes that the
    // answer carries.
    EXPECT_EQ(answer, c.expected.starts_with("error: ") ? c.expected : Json(c.expected).dump())
        << "directory " << c.number;
  }
}

TEST(PathModule, ResolveDirectoryWhenTheDesktopHasNoSuchFolder) {
  ModuleHost host;
  // Erased after the host was built, so the module has to ask the desktop at each call.
  host.desktop.folders.erase(shell::KnownFolder::Music);
  // The application's data folder is derived from this one, so number 14 fails as well, even
  // though the path "a" sent with it is fine.
  host.desktop.folders.erase(shell::KnownFolder::Data);
  const CallCase cases[] = {
      {"path|resolve_directory", R"({"directory": 1})",
       "error: the Audio directory is not set up for this user"},
      {"path|resolve_directory", R"({"directory": 14, "path": "a"})",
       "error: the AppData directory is not set up for this user"},
  };
  expectAnswers(host, cases);
}

TEST(PathModule, ResolveDirectoryKeepsThePathInsideTheDirectory) {
  ModuleHost host;
  const std::string appData = "/home/test/.local/share/be.selvaro.desktop";
  // The path is tidied before it is judged: "a/./b/../c/" becomes "a/c" and stays inside, while
  // "a/../../.ssh" goes one level down and two up and is refused. An absolute path is refused with
  // its own message. Null counts as no path, but an empty string is an error.
  const CallCase cases[] = {
      {"path|resolve_directory", R"({"directory": 14, "path": "invoices/2024.pdf"})",
       Json(appData + "/invoices/2024.pdf").dump()},
      {"path|resolve_directory", R"({"directory": 14, "path": "a/./b/../c/"})",
       Json(appData + "/a/c").dump()},
      {"path|resolve_directory", R"({"directory": 14, "path": "."})", Json(appData).dump()},
      {"path|resolve_directory", R"({"directory": 14, "path": null})", Json(appData).dump()},
      // Still inside the data folder, but out of the application's own.
      {"path|resolve_directory", R"({"directory": 14, "path": "../other.desktop/cookies"})",
       "error: path `../other.desktop/cookies` leads out of the directory"},
      {"path|resolve_directory", R"({"directory": 7, "path": "a/../../.ssh"})",
       "error: path `a/../../.ssh` leads out of the directory"},
      {"path|resolve_directory", R"({"directory": 7, "path": "/etc/passwd"})",
       "error: path `/etc/passwd` must be relative to the directory"},
      {"path|resolve_directory", R"({"directory": 7, "path": ""})",
       "error: invalid args `path` for command `resolve_directory`: the path is empty"},
  };
  expectAnswers(host, cases);
}

TEST(PathModule, ResolveDirectoryRefusesWhatIsNotABaseDirectoryNumber) {
  ModuleHost host;
  const std::string prefix = "error: invalid args `directory` for command `resolve_directory`: ";
  // Only whole numbers from 1 to 23 pass. 0 and 24 lie just outside; 18446744073709551615, the
  // largest 64-bit value, must not wrap into a negative or small number; 7.0 is refused although
  // it equals 7. The refused value is repeated in the message as JSON, so a string keeps its
  // quotes.
  const CallCase cases[] = {
      {"path|resolve_directory", "{}",
       "error: command resolve_directory missing required key "
       "directory"},
      {"path|resolve_directory", R"({"directory": 0})",
       prefix + "expected a base directory number from 1 to 23, got 0"},
      {"path|resolve_directory", R"({"directory": 24})",
       prefix + "expected a base directory number from 1 to 23, got 24"},
      {"path|resolve_directory", R"({"directory": -7})",
       prefix + "expected a base directory number from 1 to 23, got -7"},
      {"path|resolve_directory", R"({"directory": 18446744073709551615})",
       prefix + "expected a base directory number from 1 to 23, got 18446744073709551615"},
      {"path|resolve_directory", R"({"directory": 7.0})",
       prefix + "expected a base directory number from 1 to 23, got 7.0"},
      {"path|resolve_directory", R"({"directory": "Download"})",
       prefix + R"(expected a base directory number from 1 to 23, got "Download")"},
  };
  expectAnswers(host, cases);
}

TEST(ResourcesModule, APageClosesOnlyItsOwnResources) {
  ModuleHost host;
  // A second web view in the same window, with a session and a resource table of its own.
  auto otherSession = host.openWebView("other");
  auto own = std::make_shared<bridge::PageResource>();
  auto others = std::make_shared<bridge::PageResource>();
  // Weak pointers watch the resources without keeping them alive. Once the shared pointers are
  // moved into the tables below, expired() tells whether a table has let go.
  const std::weak_ptr<bridge::PageResource> ownHeld = own, othersHeld = others;
  const auto ownId = host.mainSession->resources().add(std::move(own)).value();
  const auto othersId = otherSession->resources().add(std::move(others)).value();
  // Closes as the page "main"; the last close in this test names "other" explicitly.
  const auto close = [&](bridge::ResourceId id) {
    return host.call("plugin:resources|close", Json{{"rid", id}}.dump());
  };

  // Someone else's id is answered like one that does not exist, and the resource survives. This
  // relies on the two ids being different: if they were equal, the call would close the page's own
  // resource instead.
  EXPECT_EQ(close(othersId), "error: resource id " + std::to_string(othersId) + " not found");
  EXPECT_FALSE(othersHeld.expired());
  EXPECT_EQ(close(ownId), "null");
  EXPECT_TRUE(ownHeld.expired());
  // Closing twice is an error, not a silent success, because the id left the table with the first
  // close.
  EXPECT_EQ(close(ownId), "error: resource id " + std::to_string(ownId) + " not found");
  EXPECT_EQ(host.call("plugin:resources|close", Json{{"rid", othersId}}.dump(), "other"), "null");
  EXPECT_TRUE(othersHeld.expired());
}

TEST(ResourcesModule, ArgumentErrors) {
  ModuleHost host;
  // Ids are unsigned 32-bit numbers, so the upper limit is 4294967295 and -1 is out of range. The
  // string "1" is not converted to a number.
  const CallCase cases[] = {
      {"resources|close", "{}", "error: command close missing required key rid"},
      {"resources|close", R"({"rid": -1})",
       "error: invalid args `rid` for command `close`: invalid value: -1, expected an integer "
       "from 0 to 4294967295"},
      {"resources|close", R"({"rid": "1"})",
       "error: invalid args `rid` for command `close`: [json.exception.type_error.302] type must "
       "be number, but is string"},
  };
  expectAnswers(host, cases);
}

}  // namespace
}  // namespace selvaro::modules
