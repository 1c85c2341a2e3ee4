// The compiled-in allow-list in the real application assembly, on the fake platform: what a
// page in `main` gets for every module command, from a local and from a remote address.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/startup.hpp"
#include "shell/random.hpp"
#include "unit/app/fake_platform.hpp"

namespace selvaro::app {
namespace {

constexpr std::string_view kCallbackPrefix = "window.__BRIDGE_INTERNALS__.runCallback(";
// Callback ids start here, two for each key: key i succeeds on 1000 + 2i and fails on 1001 + 2i.
constexpr std::uint32_t kFirstCallback = 1000;

// The program as built by start-up, with its own service modules, command handler and rules.
// Its loop runs once: one program per page.
class Program {
 public:
  // A constructor cannot use ASSERT, so a failed step is reported with ADD_FAILURE and leaves
  // application null; answers() then returns an empty map.
  Program() {
    BuildSettings build;
    build.webHost = "app.selvaro.be";
    build.identifier = "be.selvaro.desktop";
    auto context = buildContext(build);
    auto key = bridge::InvokeKey::generate(&shell::systemRandom);
    if (!context || !key) {
      ADD_FAILURE() << "no context or key";
      return;
    }
    // The rules are copied and the shared pointer is taken before the context is moved into build,
    // after which context must not be read.
    rules = context->accessRules->rules();
    auto access = context->accessRules;
    auto built = Application::build(
        platform, std::move(*context),
        Assembly{.key = std::move(*key), .setup = {}, .access = std::move(access)});
    if (!built) {
      ADD_FAILURE() << built.error().message;
      return;
    }
    application = std::move(*built);
  }

  // Sends every key from the page of `main` at `page` over the fallback message; each key's
  // answer: the error text, or "ok " and the JSON value.
  std::map<std::string, std::string> answers(const std::string& page,
                                             const std::vector<std::string>& keys) {
    std::map<std::string, std::string> out;
    if (!application) return out;
    // The work is posted before run() and executed by it, so the calls are made on the running
    // loop. Capturing by reference holds because run() returns before this function does.
    application->platform().loop().post([&] {
      auto main = platform.windows_.windows.at(shell::Label{"main"});
      main->view.url = page;
      // Scripts from start-up are dropped, so that what is read afterwards comes from this page
      // on.
      main->view.scripts.clear();
      platform.windows_.hooks.back().onDocumentCreated(main->view.document());
      for (std::uint32_t i = 0; i < keys.size(); ++i) {
        // The payload is an empty object for each command. A command that needs arguments may
        // therefore fail after the access check, which the tests tell apart from a refusal by the
        // error text.
        const nlohmann::json message{
            {"cmd", keys[i]},
            {"callback", kFirstCallback + 2 * i},
            {"error", kFirstCallback + 2 * i + 1},
            {"payload", nlohmann::json::object()},
            {"options", {{"customProtocolIpcBlocked", true}}},
            {"__BRIDGE_INVOKE_KEY__", application->bridge().invokeKey().text()}};
        application->bridge().handleFallbackMessage(shell::Label{"main"},
                                                    main->view.stamped(message.dump()));
      }
      // Behind every answer the calls have posted.
      application->platform().loop().post([&] { (void)application->requestExit(0); });
    });
    (void)application->run();

    for (const auto& script : platform.windows_.made.at(shell::Label{"main"})->view.scripts) {
      // The view may have been given other scripts as well; only callback calls carry an answer.
      if (!script.starts_with(kCallbackPrefix) || !script.ends_with(")")) continue;
      const std::string_view rest = std::string_view(script).substr(kCallbackPrefix.size());
      const auto comma = rest.find(", ");
      // For `1003, "x")` the comma is at 4 and the index is 3: key 1, and odd, so its error
      // callback. The value starts at 6 and has 10 - 4 - 3 = 3 characters, which leaves off the
      // closing bracket.
      const auto index = std::stoul(std::string(rest.substr(0, comma))) - kFirstCallback;
      const auto value = nlohmann::json::parse(rest.substr(comma + 2, rest.size() - comma - 3));
      const std::string& key = keys.at(index / 2);
      // Each call must be answered once; a second answer would overwrite the first unseen.
      EXPECT_FALSE(out.contains(key)) << "answered twice: " << key;
      // An error that is a string is returned bare so it compares directly with the expected text.
      // Everything else gets the "ok " prefix, so a null result reads "ok null".
      out[key] =
          index % 2 == 1 && value.is_string() ? value.get<std::string>() : "ok " + value.dump();
    }
    return out;
  }

  // Every command the catalogue knows, as a key.
  std::vector<std::string> catalogued() const {
    std::vector<std::string> keys;
    for (const auto& [catalogueKey, module] : rules.catalogue) {
      // Catalogue keys of the core modules carry a prefix that command keys lack: "core:app" gives
      // "plugin:app|version", while "notification" stays as it is.
      const std::string name =
          catalogueKey.starts_with("core:") ? catalogueKey.substr(5) : catalogueKey;
      for (const auto& [identifier, entry] : module.entries) {
        // Entries that only deny have no allowed commands and add nothing, so the pair of entries
        // for a command yields its key once.
        for (const auto& command : entry.allowedCommands) {
          keys.push_back("plugin:" + name + "|" + command);
        }
      }
    }
    return keys;
  }
  std::vector<std::string> allowed() const {
    std::vector<std::string> keys;
    for (const auto& [key, grants] : rules.allowList) keys.push_back(key);
    return keys;
  }

  // Declared before application so that it is destroyed after it.
  testing::FakePlatform platform;
  std::unique_ptr<Application> application;
  bridge::RuleSet rules;
};

// The exact refusal text, by which the tests tell a refusal from any other error.
std::string notAllowed(const std::string& key) {
  return "Command " + key + " not allowed by ACL";
}

// Allowed, but no module of this platform handles them.
const std::set<std::string> kWithoutHandler = {
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:webview|internal_toggle_devtools",
    "plugin:notification|batch",
    "plugin:notification|cancel",
    "plugin:notification|check_permissions",
    "plugin:notification|create_channel",
    "plugin:notification|delete_channel",
    "plugin:notification|get_active",
    "plugin:notification|get_pending",
    "plugin:notification|list_channels",
    "plugin:notification|permission_state",
    "plugin:notification|register_action_types",
    "plugin:notification|register_listener",
    "plugin:notification|remove_active",
    "plugin:notification|show",
};

TEST(ProgramAccess, FromTheLocalPageInMainEveryAllowedCommandPassesTheCheck) {
  Program program;
  const auto keys = program.allowed();
  // Fixes the size of the list, so that an empty or shortened one cannot let the loop below pass
  // without checking anything.
  ASSERT_EQ(keys.size(), 109u);
  const auto got = program.answers("https://app.selvaro.be/invoices/2026-001?tab=lines#top", keys);
  for (const auto& key : keys) {
    ASSERT_TRUE(got.contains(key)) << "no answer for " << key;
    // Only the refusal is ruled out here; success or an error from the command itself both show
    // that the check was passed.
    EXPECT_NE(got.at(key), notAllowed(key));
    if (kWithoutHandler.contains(key)) {
      // The lookup error names the command without its module: "plugin:app|register_listener"
      // gives "Command register_listener not found".
      EXPECT_EQ(got.at(key), "Command " + key.substr(key.find('|') + 1) + " not found");
    }
  }
}

TEST(ProgramAccess, FromTheLocalPageInMainTheOtherCataloguedCommandsAreRefused) {
  Program program;
  const auto allowed = program.allowed();
  const std::set<std::string> allowedKeys(allowed.begin(), allowed.end());
  std::vector<std::string> keys;
  for (const auto& key : program.catalogued()) {
    if (!allowedKeys.contains(key)) keys.push_back(key);
  }
  // The 180 catalogued commands less the 109 allowed ones.
  ASSERT_EQ(keys.size(), 71u);
  const auto got = program.answers("https://app.selvaro.be/login?desktop=1", keys);
  // at() throws for a key without an answer, so a missing reply fails the test as well.
  for (const auto& key : keys) EXPECT_EQ(got.at(key), notAllowed(key));
}

TEST(ProgramAccess, FromARemotePageEveryModuleCommandIsRefusedButTheProgramsOwnRuns) {
  // The first two pages differ from the local one in scheme and in port alone, the others in host,
  // so a match on the host name would not be enough to count as local.
  for (const std::string page :
       {"http://app.selvaro.be/login?desktop=1", "https://app.selvaro.be:8443/",
        "https://elsewhere.example/", "http://ipc.attacker.example/"}) {
    SCOPED_TRACE(page);
    // A new program for each page, since the loop can run only once.
    Program program;
    auto keys = program.catalogued();
    ASSERT_EQ(keys.size(), 180u);
    // Put last so that the loop below can leave it out with i + 1 < size: it belongs to no module
    // and is expected to succeed.
    keys.push_back("open_downloads_folder");
    const auto got = program.answers(page, keys);
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
      EXPECT_EQ(got.at(keys[i]), notAllowed(keys[i]));
    }
    EXPECT_EQ(got.at("open_downloads_folder"), "ok null");
    // Shows that the handler really ran, and ran once, rather than the call merely being answered
    // with null.
    EXPECT_EQ(program.platform.desktop_.shownFolders.size(), 1u);
  }
}

}  // namespace
}  // namespace selvaro::app
