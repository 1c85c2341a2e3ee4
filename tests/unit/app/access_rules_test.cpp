/*
 * Checks the access rules at three levels: the program's own rule set against tables written out
 * here, small hand-made rule sets, and the same program rules behind a bridge. The text tables are
 * expanded by parseList into keys and grant counts, which the tests compare with the allow-list
 * and the catalogue. Ask puts a single question to the rules from a given window, web view and
 * page. The bridge fixture then sends real requests and compares the answer texts, which show
 * whether a key was refused, unknown or handled.
 */
#include "bridge/access_rules.hpp"

#include "app/program_access.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "unit/bridge/bridge_fixture.hpp"

namespace selvaro::bridge::testing {
namespace {

using app::programAccessRules;
using app::programCapability;
using app::programCatalogue;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The allow-list as the product's rules state it, module by module, written as they read:
// "(2)" marks a key that holds two grants.
const std::map<std::string, std::string> kAllowedByModule = {
    {"app",
     "bundle_type, identifier, name, register_listener, remove_listener, host_version, "
     "version"},
    {"event", "emit, emit_to, listen, unlisten"},
    {"image", "from_bytes, from_path, new, rgba, size"},
    {"menu",
     "append, create_default, get, insert, is_checked, is_enabled, items, new, popup, "
     "prepend, remove, remove_at, set_accelerator, set_as_app_menu, "
     "set_as_help_menu_for_nsapp, set_as_window_menu, set_as_windows_menu_for_nsapp, "
     "set_checked, set_enabled, set_icon, set_text, text"},
    {"notification",
     "batch, cancel, check_permissions, create_channel, delete_channel, "
     "get_active, get_pending, is_permission_granted, list_channels, notify, "
     "permission_state, register_action_types, register_listener, remove_active, "
     "request_permission (2), show (2)"},
    {"path",
     "basename, dirname, extname, is_absolute, join, normalize, resolve, "
     "resolve_directory"},
    {"resources", "close"},
    {"shell", "open"},
    {"tray",
     "get_by_id, new, remove_by_id, set_icon, set_icon_as_template, set_menu, "
     "set_show_menu_on_left_click, set_temp_dir_path, set_title, set_tooltip, "
     "set_visible"},
    {"webview", "get_all_webviews, internal_toggle_devtools, webview_position, webview_size"},
    {"window",
     "available_monitors (2), close, current_monitor (2), cursor_position (2), "
     "get_all_windows (2), inner_position (2), inner_size (2), "
     "internal_toggle_maximize (2), is_always_on_top (2), is_closable (2), "
     "is_decorated (2), is_enabled (2), is_focused (2), is_fullscreen (2), "
     "is_maximizable (2), is_maximized (2), is_minimizable (2), is_minimized (2), "
     "is_resizable (2), is_visible (2), maximize, minimize, monitor_from_point (2), "
     "outer_position (2), outer_size (2), primary_monitor (2), scale_factor (2), "
     "set_title, theme (2), title (2)"},
};

// The catalogued commands that no permission of the capability reaches.
const std::map<std::string, std::string> kRefusedByModule = {
    {"app",
     "app_hide, app_show, default_window_icon, fetch_data_store_identifiers, "
     "remove_data_store, set_app_theme, set_dock_visibility"},
    {"webview",
     "clear_all_browsing_data, create_webview, create_webview_window, print, "
     "reparent, set_webview_auto_resize, set_webview_background_color, "
     "set_webview_focus, set_webview_position, set_webview_size, set_webview_zoom, "
     "webview_close, webview_hide, webview_show"},
    {"window",
     "center, create, destroy, hide, request_user_attention, set_always_on_bottom, "
     "set_always_on_top, set_background_color, set_badge_count, set_badge_label, "
     "set_closable, set_content_protected, set_cursor_grab, set_cursor_icon, "
     "set_cursor_position, set_cursor_visible, set_decorations, set_effects, "
     "set_enabled, set_focus, set_focusable, set_fullscreen, set_icon, "
     "set_ignore_cursor_events, set_max_size, set_maximizable, set_min_size, "
     "set_minimizable, set_overlay_icon, set_position, set_progress_bar, "
     "set_resizable, set_shadow, set_simple_fullscreen, set_size, "
     "set_size_constraints, set_skip_taskbar, set_theme, set_title_bar_style, "
     "set_visible_on_all_workspaces, show, start_dragging, start_resize_dragging, "
     "toggle_maximize, unmaximize, unminimize"},
    {"shell", "execute, kill, spawn, stdin_write"},
};

// "a, b (2)" -> {a: 1, b: 2}
std::map<std::string, std::size_t> parseList(const std::string& text) {
  // Adjacent literals in the tables join into one string, so a list wrapped over several source
  // lines arrives here as one line of comma-separated items.
  std::map<std::string, std::size_t> out;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    // Splitting "a, b (2)" at the commas gives "a" and " b (2)"; the leading space goes first so
    // that it does not become part of the name.
    item.erase(0, item.find_first_not_of(' '));
    std::size_t grants = 1;
    if (item.ends_with(" (2)")) {
      // Removes the 4 characters of " (2)", so "b (2)" is stored as "b" with 2 grants; an item
      // without the mark has 1.
      item.resize(item.size() - 4);
      grants = 2;
    }
    out[item] = grants;
  }
  return out;
}

// Every expected allow-list key with its number of grants.
std::map<std::string, std::size_t> expectedAllowList() {
  std::map<std::string, std::size_t> out;
  for (const auto& [module, list] : kAllowedByModule) {
    for (const auto& [command, grants] : parseList(list)) {
      // Module "window" with "theme (2)" becomes "plugin:window|theme" with 2. The same key form
      // is what a page sends.
      out["plugin:" + module + "|" + command] = grants;
    }
  }
  return out;
}

std::vector<std::string> refusedKeys() {
  std::vector<std::string> out;
  for (const auto& [module, list] : kRefusedByModule) {
    // The grant count has no meaning for refused commands and is ignored.
    for (const auto& [command, grants] : parseList(list)) {
      out.push_back("plugin:" + module + "|" + command);
    }
  }
  return out;
}

// The one grant the program's rules are expected to hand out: for a local page, since it has no
// URL pattern, in the window labelled "main", whatever the web view is called, and without a
// scope.
const CommandGrant kMain{
    .remoteUrlPattern = {}, .windowPatterns = {"main"}, .webviewPatterns = {}, .scope = {}};

std::shared_ptr<AccessRules> programRules() {
  auto rules = programAccessRules();
  // An error is reported with its message first, since the dereference that follows needs a value.
  EXPECT_TRUE(rules) << rules.error().message;
  return *rules;
}

// One question to the rules.
struct Ask {
  // The defaults describe a local page in the main window and web view, so a plain Ask{} is the
  // question that the program's rules are expected to allow.
  std::string window = "main";
  std::string webview = "main";
  std::optional<std::string> remotePage;  // absent: local

  // Both labels are free and the page stays local, which isolates the effect of the labels.
  static Ask labels(std::string window, std::string webview) {
    return {std::move(window), std::move(webview), std::nullopt};
  }
  // The labels stay at "main", so a refusal can only come from the page's address.
  static Ask remote(std::string page) { return {"main", "main", std::move(page)}; }

  // Returns the matching grants, or nullopt for a refusal. The remote page must be an absolute URL
  // that parses, because the parse result is dereferenced unchecked.
  std::optional<Grants> of(AccessCheck& rules, std::string_view key) const {
    const shell::Label windowLabel{window};
    const shell::Label webviewLabel{webview};
    const CallOrigin origin = remotePage ? CallOrigin::remote(*shell::parseAbsoluteUrl(*remotePage))
                                         : CallOrigin::local();
    return rules.resolve(CallSite{key, windowLabel, webviewLabel, origin});
  }
};

TEST(ProgramRules, AllowListHoldsExactlyTheStatedKeysWithTheirGrants) {
  const auto expected = expectedAllowList();
  // Guards the table itself: a lost comma would join two commands and make the count 108.
  ASSERT_EQ(expected.size(), 109u);
  const RuleSet rules = programRules()->rules();
  std::map<std::string, std::size_t> actual;
  for (const auto& [key, grants] : rules.allowList) {
    actual[key] = grants.size();
    // Compares each grant as a whole, so an added pattern, scope or URL would show up, and not
    // only a changed number of grants.
    for (const auto& grant : grants) EXPECT_EQ(grant, kMain) << key;
  }
  // Comparing whole maps catches a missing key, an extra one and a wrong grant count alike.
  EXPECT_EQ(actual, expected);
}

TEST(ProgramRules, DenyListScopesAndAppRulesAreEmpty) {
  const auto access = programRules();
  const RuleSet rules = access->rules();
  EXPECT_TRUE(rules.denyList.empty());
  EXPECT_TRUE(rules.commandScopes.empty());
  EXPECT_TRUE(rules.moduleScopes.empty());
  // This catalogue entry is what would make coversAppCommands() true, as the hand-built rules
  // further down show. Without it the program's own commands are not subject to the list.
  EXPECT_FALSE(rules.catalogue.contains(kAppRulesCatalogueKey));
  EXPECT_FALSE(access->coversAppCommands());
}

TEST(ProgramRules, CatalogueHasTwoEntriesPerCommandOfEachModule) {
  // Counts of commands, not of entries. "core" has none of its own and only groups the other
  // modules through its default group.
  const std::map<std::string, std::size_t> commandsPerModule = {
      {"core", 0},          {"core:app", 14},    {"core:event", 4},     {"core:image", 5},
      {"core:menu", 22},    {"core:path", 8},    {"core:resources", 1}, {"core:tray", 11},
      {"core:webview", 18}, {"core:window", 76}, {"notification", 16},  {"shell", 5}};
  const RuleSet rules = programRules()->rules();
  std::map<std::string, std::size_t> actual;
  for (const auto& [key, module] : rules.catalogue) {
    // Each command has an allow and a deny entry, so 152 entries for the window module make 76
    // commands.
    actual[key] = module.entries.size() / 2;
    // Needed because the division above rounds down: 153 entries would also give 76.
    EXPECT_EQ(module.entries.size() % 2, 0u) << key;
    EXPECT_TRUE(module.groups.empty()) << key;
    EXPECT_FALSE(module.scopeSchema) << key;
    EXPECT_EQ(module.defaultGroup.identifier, "default") << key;
    EXPECT_EQ(module.defaultGroup.description, "") << key;
  }
  EXPECT_EQ(actual, commandsPerModule);
  // Sums the expected table, which ties it to the 109 allowed and 71 refused keys of the other
  // tests.
  std::size_t total = 0;
  for (const auto& [key, count] : commandsPerModule) total += count;
  EXPECT_EQ(total, 180u);
}

TEST(ProgramRules, EachModulesCommandsAreItsAllowedAndItsRefusedOnes) {
  const RuleSet rules = programRules()->rules();
  for (const auto& [module, allowed] : kAllowedByModule) {
    SCOPED_TRACE(module);
    // The union of both tables must be exactly what the catalogue knows, so a command added to the
    // catalogue has to be placed in one of them.
    std::set<std::string> expected;
    for (const auto& [command, grants] : parseList(allowed)) expected.insert(command);
    // Modules such as "event" allow all their commands and have no entry in the refused table.
    if (kRefusedByModule.contains(module)) {
      for (const auto& [command, grants] : parseList(kRefusedByModule.at(module))) {
        expected.insert(command);
      }
    }
    // The tables use the short names from the command keys, while the catalogue files the built-in
    // modules under a "core:" prefix and leaves these two without it.
    const std::string key =
        module == "notification" || module == "shell" ? module : "core:" + module;
    // Stops here if the key is missing, because at() below would throw.
    ASSERT_TRUE(rules.catalogue.contains(key));
    std::set<std::string> catalogued;
    for (const auto& [identifier, entry] : rules.catalogue.at(key).entries) {
      // allow-<kebab> allows exactly its command, deny-<kebab> denies exactly it.
      const bool allow = identifier.starts_with("allow-");
      const auto& commands = allow ? entry.allowedCommands : entry.deniedCommands;
      // An ASSERT, since commands[0] is read afterwards and must exist.
      ASSERT_EQ(commands.size(), 1u) << identifier;
      EXPECT_TRUE((allow ? entry.deniedCommands : entry.allowedCommands).empty()) << identifier;
      // Identifiers use hyphens where commands use underscores: "is_visible" is expected under
      // "allow-is-visible" and "deny-is-visible".
      std::string kebab = commands[0];
      std::ranges::replace(kebab, '_', '-');
      EXPECT_EQ(identifier, (allow ? "allow-" : "deny-") + kebab);
      EXPECT_EQ(entry.identifier, identifier);
      EXPECT_FALSE(entry.scope.allowed || entry.scope.denied || entry.platforms ||
                   entry.description || entry.version)
          << identifier;
      // A set, so the allow and deny entries of one command fall together; that both exist is
      // covered by the entry counts in the test above.
      catalogued.insert(commands[0]);
    }
    EXPECT_EQ(catalogued, expected);
  }
}

TEST(ProgramRules, DefaultGroupsListTheirMembersInOrder) {
  const RuleSet rules = programRules()->rules();
  // Returns a copy of the list in its stored order, which the ElementsAre checks below compare
  // position by position.
  const auto members = [&](const std::string& key) {
    return rules.catalogue.at(key).defaultGroup.members;
  };
  // The core group refers to the default groups of the other core modules rather than to single
  // commands.
  EXPECT_THAT(members("core"),
              ElementsAre("core:path:default", "core:event:default", "core:window:default",
                          "core:webview:default", "core:app:default", "core:image:default",
                          "core:resources:default", "core:menu:default", "core:tray:default"));
  EXPECT_THAT(members("core:app"),
              ElementsAre("allow-version", "allow-name", "allow-host-version", "allow-identifier",
                          "allow-bundle-type", "allow-register-listener", "allow-remove-listener"));
  EXPECT_THAT(members("core:webview"),
              ElementsAre("allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                          "allow-internal-toggle-devtools"));
  EXPECT_THAT(members("shell"), ElementsAre("allow-open"));
  EXPECT_THAT(members("core:event"),
              ElementsAre("allow-emit", "allow-emit-to", "allow-listen", "allow-unlisten"));
  // The window's default group is exactly its commands marked "(2)"; the others allow all.
  const auto twice = [](const std::string& module) {
    std::set<std::string> out;
    for (const auto& [command, grants] : parseList(kAllowedByModule.at(module))) {
      // Outside the window module the grant count plays no part and each allowed command is
      // expected in the default group. In the window module, close, maximize, minimize and
      // set_title have a single grant and are left out.
      if (grants == 2 || module != "window") {
        std::string kebab = command;
        std::ranges::replace(kebab, '_', '-');
        out.insert("allow-" + kebab);
      }
    }
    return out;
  };
  // For these modules only the membership is compared, as sets; the order is not checked.
  for (const std::string module : {"window", "image", "menu", "path", "resources", "tray"}) {
    const auto list = members("core:" + module);
    EXPECT_EQ(std::set<std::string>(list.begin(), list.end()), twice(module)) << module;
  }
  const auto notification = members("notification");
  EXPECT_EQ(notification.size(), 16u);
  // The vector and the set having the same size rules out a member listed twice.
  EXPECT_EQ(std::set<std::string>(notification.begin(), notification.end()).size(), 16u);
  // The window module allows 30 commands; 26 of them carry the "(2)" mark. The size of the vector
  // also rules out duplicates, which the set comparison above would hide.
  EXPECT_EQ(members("core:window").size(), 26u);
}

TEST(ProgramRules, RefusedCommandsAreNotInTheAllowListAndAreRefused) {
  const auto access = programRules();
  const RuleSet rules = access->rules();
  const auto keys = refusedKeys();
  // Keeps the loop below from passing on an empty or truncated table.
  EXPECT_EQ(keys.size(), 71u);  // 7 app, 14 webview, 46 window, 4 shell
  for (const auto& key : keys) {
    EXPECT_FALSE(rules.allowList.contains(key)) << key;
    // Asked as a local page in the main window, the most favourable case, so the refusal comes
    // from the key alone.
    EXPECT_FALSE(Ask{}.of(*access, key)) << key;
  }
}

TEST(ProgramRules, DecisionDependsOnOriginAndWindowLabelOnly) {
  const auto access = programRules();
  struct Case {
    std::string name;
    Ask ask;
    bool allowed;
  };
  // The cases change one thing at a time against the first. A web view with another name is still
  // allowed, because the grant has only a window pattern, and "main2" fails because a pattern must
  // match the whole label.
  const std::vector<Case> cases = {
      {"local page in main", {}, true},
      {"any web view label in main", Ask::labels("main", "side-panel"), true},
      {"another window", Ask::labels("settings", "main"), false},
      {"window label differs in case", Ask::labels("Main", "main"), false},
      {"window label with more text", Ask::labels("main2", "main"), false},
      {"remote page in main", Ask::remote("http://app.selvaro.be/login"), false},
      {"remote page of another host", Ask::remote("https://evil.example/"), false},
  };
  // A key with two grants and a key with one decide alike.
  for (const std::string key : {"plugin:window|minimize", "plugin:window|is_visible",
                                "plugin:notification|show", "plugin:shell|open"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(key + ": " + c.name);
      const auto grants = c.ask.of(*access, key);
      EXPECT_EQ(grants.has_value(), c.allowed);
      // The grants are looked at only when there are some, since dereferencing an empty optional
      // is undefined.
      if (grants) {
        for (const auto& grant : *grants) EXPECT_EQ(grant, kMain);
      }
    }
  }
  // Equal grants are not merged: a key that is listed with two returns both when both match.
  EXPECT_EQ(Ask{}.of(*access, "plugin:window|is_visible")->size(), 2u);
  EXPECT_EQ(Ask{}.of(*access, "plugin:window|minimize")->size(), 1u);
}

TEST(ProgramRules, KeysAreLookedUpWholeAndCaseSensitively) {
  const auto access = programRules();
  // Near misses of a valid key: cut short, extended, in another case, padded with spaces, or
  // written with the catalogue's "core:" prefix. No form is trimmed or normalised into a match.
  // The program's own command and the channel key are absent from the list too, so their handling
  // is decided outside these rules.
  for (const std::string key :
       {"plugin:", "plugin:window", "plugin:window|", "plugin:window|close|",
        "plugin:window|close|x", "Plugin:window|close", "plugin:Window|close",
        "plugin:window|Close", " plugin:window|close", "plugin:window|close ",
        "plugin:core:window|close", "open_downloads_folder", "plugin:__BRIDGE_CHANNEL__|fetch"}) {
    EXPECT_FALSE(Ask{}.of(*access, key)) << key;
  }
  // The control: the exact key is allowed, so the refusals above are due to the spelling.
  EXPECT_TRUE(Ask{}.of(*access, "plugin:window|close"));
}

// Rules written by hand, for what the program's own never exercise.
TEST(HandBuiltRules, DenyListWinsForItsContextOnly) {
  // Differs from the next grant only in its URL pattern. Without one it applies to local pages,
  // with one to remote pages whose address matches.
  const CommandGrant local{
      .remoteUrlPattern = {}, .windowPatterns = {"*"}, .webviewPatterns = {}, .scope = {}};
  const CommandGrant remote{.remoteUrlPattern = "https://*.example.test/*",
                            .windowPatterns = {"*"},
                            .webviewPatterns = {},
                            .scope = {}};
  RuleSet set;
  // The three keys have the same allow-list and differ only in what is denied, so each difference
  // in the answers comes from the deny-list.
  set.allowList["plugin:m|both"] = {local, remote};
  set.allowList["plugin:m|local_denied"] = {local, remote};
  set.allowList["plugin:m|remote_denied"] = {local, remote};
  set.denyList["plugin:m|local_denied"] = {local};
  set.denyList["plugin:m|remote_denied"] = {remote};
  AccessRules rules(std::move(set));

  const Ask fromLocal;
  const Ask fromRemote = Ask::remote("https://shop.example.test/cart");
  // Ends in .org where the pattern asks for .test, so neither grant applies to it.
  const Ask fromElsewhere = Ask::remote("https://shop.example.org/cart");
  // Only the grant for the asking context comes back, although the key holds both.
  EXPECT_EQ(fromLocal.of(rules, "plugin:m|both"), Grants{local});
  EXPECT_EQ(fromRemote.of(rules, "plugin:m|both"), Grants{remote});
  EXPECT_FALSE(fromElsewhere.of(rules, "plugin:m|both"));
  EXPECT_FALSE(fromLocal.of(rules, "plugin:m|local_denied"));
  // The denial is for local pages, so the remote grant still stands; the next check is its mirror
  // image.
  EXPECT_EQ(fromRemote.of(rules, "plugin:m|local_denied"), Grants{remote});
  EXPECT_EQ(fromLocal.of(rules, "plugin:m|remote_denied"), Grants{local});
  EXPECT_FALSE(fromRemote.of(rules, "plugin:m|remote_denied"));
  // A page that no pattern of either list matches is granted nothing.
  EXPECT_FALSE(fromElsewhere.of(rules, "plugin:m|remote_denied"));
  // Having an allow-list and a deny-list does not by itself bring the program's own commands under
  // the rules.
  EXPECT_FALSE(rules.coversAppCommands());
}

TEST(HandBuiltRules, WebViewOrWindowPatternsAndStoredOrder) {
  // Matches through the web view label, and the grant after it through the window label. The
  // scopes 7 and 3 serve only to tell the two apart in the results.
  const CommandGrant side{
      .remoteUrlPattern = {}, .windowPatterns = {}, .webviewPatterns = {"side-?"}, .scope = 7};
  const CommandGrant main{
      .remoteUrlPattern = {}, .windowPatterns = {"main"}, .webviewPatterns = {}, .scope = 3};
  RuleSet set;
  // The order matters: the first check below expects the grants as stored here.
  set.allowList["plugin:m|c"] = {side, main};
  // An empty entry is enough; it is the presence of the key that coversAppCommands() reports.
  set.catalogue[std::string(kAppRulesCatalogueKey)] = {};
  AccessRules rules(std::move(set));

  // Both patterns match, so both grants are returned, side before main.
  EXPECT_EQ((Ask::labels("main", "side-1").of(rules, "plugin:m|c")), (Grants{side, main}));
  // One matching label suffices: the window "tools" matches nothing, but "side-1" fits "side-?".
  EXPECT_EQ((Ask::labels("tools", "side-1").of(rules, "plugin:m|c")), Grants{side});
  // The '?' stands for exactly one character, so "side-10" is one too long and only the window
  // grant is left.
  EXPECT_EQ((Ask::labels("main", "side-10").of(rules, "plugin:m|c")), Grants{main});
  // Neither label matches. An empty pattern list therefore does not count as a match for
  // everything.
  EXPECT_FALSE((Ask::labels("tools", "side-10").of(rules, "plugin:m|c")));
  EXPECT_TRUE(rules.coversAppCommands());
}

TEST(CapabilityResolution, UnknownReferencesFail) {
  for (const std::string permission : {"core:window:allow-fly", "nowhere:default", "default"}) {
    // A fresh copy on each round, so that each bad reference is tried alone beside the valid
    // permissions.
    Capability capability = programCapability();
    capability.permissions.push_back(permission);
    // One unresolvable reference fails the whole capability instead of being skipped. The three
    // are an unknown command of a known module, an unknown module, and a group name without a
    // module.
    EXPECT_FALSE(resolveCapability(programCatalogue(), capability)) << permission;
  }
}

TEST(WildcardMatch, WholeTextCaseSensitive) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    bool matches;
  };
  // A few cases need a second look. "*a*b*c" fails on "xaxbxcx" because the last x follows the
  // final c, and the pattern does not end in a star. The row with many a's has no b, so every way
  // of sharing them out fails, which is costly for a matcher that tries all splits. In the last
  // address the host goes on after ".test", where the pattern demands a slash.
  const std::vector<Case> cases = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"**", "a", true},
      {"?", "", false},
      {"?", "a", true},
      {"?", "ab", false},
      {"?", "é", true},  // one character, two bytes
      {"??", "é", false},
      {"side-?", "side-1", true},
      {"side-?", "side-12", false},
      {"m*n", "main", true},
      {"m*n", "mainx", false},
      {"*n", "nnnn", true},
      {"*a*b*c", "xaxbxcx", false},
      {"*a*b*c", "xaxbxc", true},
      {"a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"https://*.example.test/*", "https://shop.example.test/cart", true},
      {"https://*.example.test/*", "https://shop.example.test.evil/cart", false},
      {"[ab]", "a", false},  // brackets are plain characters
      {"[ab]", "[ab]", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcardMatch(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
  }
}

// The program's rules behind the bridge: how each kind of key ends up answered.
class RulesThroughTheBridge : public BridgeFixture {
 protected:
  // Replaces the bridge made by the base fixture by one with the program's rules, reusing the old
  // configuration, which is read before the assignment. The session is opened after that, and the
  // modules are registered on the new bridge.
  RulesThroughTheBridge() {
    bridge = Bridge::create(bridge->config(), testKey(), programRules(),
                            BridgeRuntime{.mainThread = main, .tasks = tasks});
    session = openSession("main", webview);
    Module window("window");
    // Only this command and notify get a handler. Other allowed keys thus pass the rules and then
    // fail with "not found", which makes the two stages visible in the answers.
    window.sync("close", [](CommandContext&, Invocation& call) { call.resolve(nullptr); });
    EXPECT_TRUE(bridge->registerModule(std::move(window)));
    Module notification("notification");
    notification.sync("notify", [](CommandContext&, Invocation& call) { call.resolve(nullptr); });
    EXPECT_TRUE(bridge->registerModule(std::move(notification)));
    // Returning false says that the command is not one of the program's own, and the caller is
    // then told that it was not found.
    bridge->setProgramCommandHandler([](CommandContext&, Invocation& call) {
      if (call.command() != "open_downloads_folder") return false;
      call.resolve(nullptr);
      return true;
    });
  }

  // Gives the body of a successful reply and otherwise the error text, so that both kinds of
  // outcome can be compared as one string.
  std::string answer(std::string_view command, std::string_view origin = kLocalOrigin) {
    auto r = request(command);
    // The origin header is how a test chooses between a local and a remote caller; the default is
    // local.
    r.headers.set("Origin", std::string(origin));
    const auto response = send(std::move(r));
    return header(response, "Bridge-Response") == "ok" ? bodyText(response) : errorOf(response);
  }
};

TEST_F(RulesThroughTheBridge, EachKindOfKeyGetsItsAnswer) {
  struct Case {
    std::string key;
    std::string answer;
  };
  // The texts tell the stages apart. Keys starting with "plugin:" are checked against the rules
  // and refused there, even when malformed. "Plugin:" with a capital is taken for a program
  // command, so it is merely not found. An allowed key without a handler is reported by its bare
  // command name. The channel key gets past the rules and fails on its own missing header.
  const std::vector<Case> cases = {
      {"plugin:window|close", "null"},
      {"plugin:", "Command plugin: not allowed by ACL"},
      {"plugin:window", "Command plugin:window not allowed by ACL"},
      {"plugin:window|close|more", "Command plugin:window|close|more not allowed by ACL"},
      {"plugin:window|set_size", "Command plugin:window|set_size not allowed by ACL"},
      {"plugin:shell|execute", "Command plugin:shell|execute not allowed by ACL"},
      {"Plugin:window|close", "Command Plugin:window|close not found"},
      {"plugin:notification|show", "Command show not found"},
      {"plugin:notification|notify", "null"},
      {"open_downloads_folder", "null"},
      {"plugin:__BRIDGE_CHANNEL__|fetch", "missing channel id header"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.key), c.answer) << c.key;
}

TEST_F(RulesThroughTheBridge, ARemotePageReachesOnlyTheProgramsOwnAndTheChannel) {
  // Three ways of being remote: plain http, an explicit port, and another host.
  for (const std::string origin :
       {"http://app.example.test", "https://app.example.test:8443", "https://evil.test"}) {
    SCOPED_TRACE(origin);
    EXPECT_EQ(answer("plugin:window|close", origin),
              "Command plugin:window|close not allowed by ACL");
    // From a local page the same key gives "Command show not found", so the refusal here shows
    // that the rules are asked before a handler is looked up.
    EXPECT_EQ(answer("plugin:notification|show", origin),
              "Command plugin:notification|show not allowed by ACL");
    // The rules do not cover the program's own commands, so a remote page gets the same answer as
    // a local one.
    EXPECT_EQ(answer("open_downloads_folder", origin), "null");
    EXPECT_EQ(answer("plugin:__BRIDGE_CHANNEL__|fetch", origin), "missing channel id header");
  }
}

TEST_F(RulesThroughTheBridge, AnotherWindowIsRefusedWhateverItsWebViewIsCalled) {
  // The first pair gives the web view the name "main" inside another window, which must not be
  // enough; the second uses the other name for both.
  for (const auto& [window, view] : std::vector<std::pair<std::string, std::string>>{
           {"settings", "main"}, {"settings", "settings"}}) {
    // The page is at the local origin, so only the window label is left as a reason for the
    // refusal.
    auto other = std::make_shared<FakeWebView>(view, main, std::string(kLocalOrigin) + "/");
    bridge->openSession(SessionLabels{shell::Label{window}, shell::Label{view}}, {})->attach(other);
    // This command has a handler and is allowed in "main", so the error cannot come from a missing
    // handler.
    EXPECT_EQ(errorOf(send(request("plugin:window|close"), view)),
              "Command plugin:window|close not allowed by ACL")
        << window << "/" << view;
  }
}

}  // namespace
}  // namespace selvaro::bridge::testing
