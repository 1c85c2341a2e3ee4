#include "bridge/access_rules.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

namespace selvaro::bridge {
namespace {

// The commands of one module: those its default group allows, in the group's order, and the
// rest. Each command gets an allow- and a deny- entry.
struct ModuleCommands {
  std::string_view catalogueKey;
  std::vector<std::string_view> inDefaultGroup;
  std::vector<std::string_view> others;
};

std::vector<ModuleCommands> moduleCommands() {
  return {
      {"core:app",
       {"version", "name", "host_version", "identifier", "bundle_type", "register_listener",
        "remove_listener"},
       {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
        "remove_data_store", "set_app_theme", "set_dock_visibility"}},
      {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {}},
      {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
      {"core:menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"},
       {}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"},
       {}},
      {"core:resources", {"close"}, {}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"},
       {}},
      {"core:webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
        "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
        "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_show"}},
      {"core:window",
       {"available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "theme",
        "title"},
       {"close",
        "maximize",
        "minimize",
        "set_title",
        "center",
        "create",
        "destroy",
        "hide",
        "request_user_attention",
        "set_always_on_bottom",
        "set_always_on_top",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_effects",
        "set_enabled",
        "set_focus",
        "set_focusable",
        "set_fullscreen",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_overlay_icon",
        "set_position",
        "set_progress_bar",
        "set_resizable",
        "set_shadow",
        "set_simple_fullscreen",
        "set_size",
        "set_size_constraints",
        "set_skip_taskbar",
        "set_theme",
        "set_title_bar_style",
        "set_visible_on_all_workspaces",
        "show",
        "start_dragging",
        "start_resize_dragging",
        "toggle_maximize",
        "unmaximize",
        "unminimize"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "request_permission",
        "show"},
       {}},
      {"shell", {"open"}, {"execute", "kill", "spawn", "stdin_write"}},
  };
}

constexpr std::string_view kCoreKey = "core";
constexpr std::string_view kCorePrefix = "core:";
constexpr std::string_view kDefaultGroup = "default";

// "set_title" -> "set-title": the permission identifiers are kebab case.
std::string kebab(std::string_view command) {
  std::string out(command);
  std::ranges::replace(out, '_', '-');
  return out;
}

PermissionGroup defaultGroup(std::vector<std::string> members) {
  return PermissionGroup{
      .identifier = std::string(kDefaultGroup), .description = {}, .members = std::move(members)};
}

PermissionEntry entry(std::string identifier, std::vector<std::string> allowed,
                      std::vector<std::string> denied) {
  return PermissionEntry{.identifier = std::move(identifier),
                         .allowedCommands = std::move(allowed),
                         .deniedCommands = std::move(denied),
                         .scope = {},
                         .platforms = {},
                         .description = {},
                         .version = {}};
}

ModuleCatalogue moduleCatalogue(const ModuleCommands& module) {
  ModuleCatalogue catalogue;
  std::vector<std::string> members;
  const auto add = [&](std::string_view command) {
    const std::string name = kebab(command);
    catalogue.entries.emplace("allow-" + name, entry("allow-" + name, {std::string(command)}, {}));
    catalogue.entries.emplace("deny-" + name, entry("deny-" + name, {}, {std::string(command)}));
  };
  for (auto command : module.inDefaultGroup) {
    add(command);
    members.push_back("allow-" + kebab(command));
  }
  for (auto command : module.others) add(command);
  catalogue.defaultGroup = defaultGroup(std::move(members));
  return catalogue;
}

// The module a catalogue key describes: "core:window" describes `window`.
std::string_view moduleOf(std::string_view catalogueKey) {
  return catalogueKey.starts_with(kCorePrefix) ? catalogueKey.substr(kCorePrefix.size())
                                               : catalogueKey;
}

// Walks permission references, adding one grant per command for every entry it reaches.
class CapabilityResolver {
 public:
  CapabilityResolver(const PermissionCatalogue& catalogue, CommandGrant grant, RuleSet& out)
      : catalogue_(catalogue), grant_(std::move(grant)), out_(out) {}

  // "<catalogue key>:<identifier>"
  shell::Result<> reference(std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
      return shell::fail("permission \"" + std::string(text) + "\" names no module");
    }
    return permission(text.substr(0, colon), text.substr(colon + 1));
  }

 private:
  shell::Result<> permission(std::string_view key, std::string_view identifier) {
    const auto module = catalogue_.find(key);
    if (module == catalogue_.end()) {
      return shell::fail("unknown permission module \"" + std::string(key) + "\"");
    }
    const ModuleCatalogue& catalogue = module->second;
    if (identifier == kDefaultGroup) return group(key, catalogue.defaultGroup);
    if (const auto found = catalogue.entries.find(identifier); found != catalogue.entries.end()) {
      grantAll(out_.allowList, key, found->second.allowedCommands);
      grantAll(out_.denyList, key, found->second.deniedCommands);
      return {};
    }
    if (const auto found = catalogue.groups.find(identifier); found != catalogue.groups.end()) {
      return group(key, found->second);
    }
    return shell::fail("unknown permission \"" + std::string(key) + ":" + std::string(identifier) +
                       "\"");
  }

  shell::Result<> group(std::string_view key, const PermissionGroup& group) {
    for (const auto& member : group.members) {
      auto resolved =
          member.find(':') == std::string::npos ? permission(key, member) : reference(member);
      if (!resolved) return resolved;
    }
    return {};
  }

  void grantAll(CommandGrants& list, std::string_view key,
                const std::vector<std::string>& commands) {
    for (const auto& command : commands) {
      std::string commandKey = "plugin:";
      commandKey += moduleOf(key);
      commandKey += '|';
      commandKey += command;
      list[std::move(commandKey)].push_back(grant_);
    }
  }

  const PermissionCatalogue& catalogue_;
  const CommandGrant grant_;
  RuleSet& out_;
};

bool contextMatches(const CommandGrant& grant, const CallOrigin& origin) noexcept {
  if (!grant.remoteUrlPattern) return origin.isLocal();
  const shell::Url* page = origin.remoteUrl();
  return page != nullptr && wildcardMatch(*grant.remoteUrlPattern, page->text);
}

bool anyMatches(const std::vector<std::string>& patterns, std::string_view label) noexcept {
  return std::ranges::any_of(patterns,
                             [label](const std::string& p) { return wildcardMatch(p, label); });
}

[[noreturn]] void failFatally(const char* what) noexcept {
  std::fprintf(stderr, "fatal: the access check failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// Runs one step of a decision; a failure inside it (the lock, memory) ends the process.
template <class Step>
auto orAbort(Step&& step) noexcept -> decltype(step()) {
  try {
    return step();
  } catch (const std::exception& e) {
    failFatally(e.what());
  } catch (...) {
    failFatally("unknown failure");
  }
}

// Deny-list first, by context alone; then the allow-list grants for this origin and these
// labels. A refusal allocates nothing.
std::optional<Grants> decide(const RuleSet& rules, const CallSite& site) {
  const auto denied = rules.denyList.find(site.command);
  if (denied != rules.denyList.end() &&
      std::ranges::any_of(denied->second, [&](const CommandGrant& grant) {
        return contextMatches(grant, site.origin);
      })) {
    return std::nullopt;
  }
  const auto allowed = rules.allowList.find(site.command);
  if (allowed == rules.allowList.end()) return std::nullopt;
  Grants selected;
  for (const auto& grant : allowed->second) {
    if (contextMatches(grant, site.origin) &&
        (anyMatches(grant.webviewPatterns, site.webview.value) ||
         anyMatches(grant.windowPatterns, site.window.value))) {
      selected.push_back(grant);
    }
  }
  if (selected.empty()) return std::nullopt;
  return selected;
}

bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view text) noexcept {
  constexpr auto npos = std::string_view::npos;
  std::size_t p = 0;
  std::size_t t = 0;
  // Where the last "*" was, and where in the text it would give up one more character.
  std::size_t star = npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      ++t;
      while (t < text.size() && isContinuationByte(text[t])) ++t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

AccessRules::AccessRules(RuleSet rules)
    : rules_(std::move(rules)), appRules_(rules_.catalogue.contains(kAppRulesCatalogueKey)) {}

std::optional<Grants> AccessRules::resolve(const CallSite& site) noexcept {
  return orAbort([&] {
    std::lock_guard lock(mutex_);
    return decide(rules_, site);
  });
}

bool AccessRules::coversAppCommands() const noexcept {
  return orAbort([&] {
    std::lock_guard lock(mutex_);
    return appRules_;
  });
}

RuleSet AccessRules::rules() const {
  std::lock_guard lock(mutex_);
  return rules_;
}

PermissionCatalogue programCatalogue() {
  PermissionCatalogue catalogue;
  for (const auto& module : moduleCommands()) {
    catalogue.emplace(std::string(module.catalogueKey), moduleCatalogue(module));
  }
  // The core group names the shell's modules' default groups, in this order.
  std::vector<std::string> coreDefaults;
  for (std::string_view name :
       {"path", "event", "window", "webview", "app", "image", "resources", "menu", "tray"}) {
    coreDefaults.push_back(std::string(kCorePrefix) + std::string(name) + ":" +
                           std::string(kDefaultGroup));
  }
  ModuleCatalogue core;
  core.defaultGroup = defaultGroup(std::move(coreDefaults));
  catalogue.emplace(std::string(kCoreKey), std::move(core));
  return catalogue;
}

Capability programCapability() {
  return Capability{
      .identifier = "main-window",
      .description = "What the Selvaro web application may call from the main window",
      .windows = {"main"},
      .webviews = {},
      .permissions = {"core:default", "core:window:default", "core:window:allow-close",
                      "core:window:allow-minimize", "core:window:allow-maximize",
                      "core:window:allow-set-title", "notification:default",
                      "notification:allow-show", "notification:allow-request-permission",
                      "shell:default"},
  };
}

shell::Result<RuleSet> resolveCapability(PermissionCatalogue catalogue,
                                         const Capability& capability) {
  RuleSet rules;
  CapabilityResolver resolver(catalogue,
                              CommandGrant{.remoteUrlPattern = {},
                                           .windowPatterns = capability.windows,
                                           .webviewPatterns = capability.webviews,
                                           .scope = {}},
                              rules);
  for (const auto& permission : capability.permissions) {
    if (auto resolved = resolver.reference(permission); !resolved) {
      return std::unexpected(resolved.error());
    }
  }
  rules.catalogue = std::move(catalogue);
  return rules;
}

shell::Result<std::shared_ptr<AccessRules>> programAccessRules() {
  auto rules = resolveCapability(programCatalogue(), programCapability());
  if (!rules) return std::unexpected(rules.error());
  return std::make_shared<AccessRules>(std::move(*rules));
}

}  // namespace selvaro::bridge
