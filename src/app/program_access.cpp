/*
 * Turns a compiled-in table of module commands into a permission catalogue, and pairs it with the
 * one capability that says which of those permissions the main window's local pages hold.
 * programAccessRules drives it: programCatalogue expands each table row into allow and deny
 * entries plus a default group, then bridge::resolveCapability follows the capability's references
 * through that catalogue, and the resulting rule set goes into the object that decides calls. A
 * command without a place in the table cannot be granted, since references resolve only to what
 * the catalogue holds.
 */
#include "app/program_access.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace selvaro::app {
namespace {

using bridge::Capability;
using bridge::kCoreKey;
using bridge::kCorePrefix;
using bridge::kDefaultGroup;
using bridge::ModuleCatalogue;
using bridge::PermissionCatalogue;
using bridge::PermissionEntry;
using bridge::PermissionGroup;

// The commands of one module: those its default group allows, in the group's order, and the
// rest. Each command gets an allow- and a deny- entry.
struct ModuleCommands {
  // Used twice: whole as the key in the permission catalogue, and without its "core:" prefix as
  // the module name in command keys, so "core:window" leads to "plugin:window|close".
  std::string_view catalogueKey;
  // Adding a command here widens what every holder of the module's default group may call; one in
  // the other list has to be granted by name.
  std::vector<std::string_view> inDefaultGroup;
  std::vector<std::string_view> others;
};

// The views point at string literals, which live as long as the program, so rows can be copied and
// returned freely. Names keep the underscore spelling that calls carry: lookups compare the whole
// key, so a misspelt name leaves the real command ungranted.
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

// "set_title" -> "set-title": the permission identifiers are kebab case.
std::string kebab(std::string_view command) {
  // Works on a copy because the underscore form is still needed: an entry is named in kebab case
  // but lists the command as calls spell it.
  std::string out(command);
  std::ranges::replace(out, '_', '-');
  return out;
}

// Members may be bare names such as "allow-close", looked up in the same module, or full
// references such as "core:path:default"; the resolver tells them apart by the colon.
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

// The row for `shell` gives allow-open and deny-open, and the same pair for execute, kill, spawn
// and stdin-write, while its default group holds only allow-open. Deny entries join no group, so
// they take effect only when a capability names them.
ModuleCatalogue moduleCatalogue(const ModuleCommands& module) {
  ModuleCatalogue catalogue;
  std::vector<std::string> members;
  const auto add = [&](std::string_view command) {
    const std::string name = kebab(command);
    // emplace keeps the first entry when a name repeats, so two commands of one module that differ
    // only in underscore versus hyphen would share the first one's permissions.
    catalogue.entries.emplace("allow-" + name, entry("allow-" + name, {std::string(command)}, {}));
    catalogue.entries.emplace("deny-" + name, entry("deny-" + name, {}, {std::string(command)}));
  };
  for (auto command : module.inDefaultGroup) {
    add(command);
    // Kept in a list beside the entries because the map sorts by name and would lose the table's
    // order.
    members.push_back("allow-" + kebab(command));
  }
  for (auto command : module.others) add(command);
  catalogue.defaultGroup = defaultGroup(std::move(members));
  return catalogue;
}

}  // namespace

// No catalogue is stored under kAppRulesCatalogueKey, so access rules built from this report that
// the program's own commands are not covered.
PermissionCatalogue programCatalogue() {
  PermissionCatalogue catalogue;
  for (const auto& module : moduleCommands()) {
    catalogue.emplace(std::string(module.catalogueKey), moduleCatalogue(module));
  }
  // The core group names the shell's modules' default groups, in this order.
  std::vector<std::string> coreDefaults;
  // Each name here needs a "core:" row in the table; without one, resolving "core:default" fails
  // and no rules are built at all. `notification` and `shell` are not part of the group, so a
  // capability has to name their defaults itself.
  for (std::string_view name :
       {"path", "event", "window", "webview", "app", "image", "resources", "menu", "tray"}) {
    coreDefaults.push_back(std::string(kCorePrefix) + std::string(name) + ":" +
                           std::string(kDefaultGroup));
  }
  // Holds a default group and no entries, so "core:default" is the one reference to it that
  // resolves. That splits into "core" and "default"; the group's first member,
  // "core:path:default", then splits into "core:path" and "default".
  ModuleCatalogue core;
  core.defaultGroup = defaultGroup(std::move(coreDefaults));
  catalogue.emplace(std::string(kCoreKey), std::move(core));
  return catalogue;
}

// With no web-view patterns, the window label alone decides. "core:default" already leads to
// "core:window:default", so a command such as `title` ends up with two equal grants. The window
// commands named singly lie outside that default group and would be refused without their own
// line. "shell:default" brings only `open`, which leaves `spawn` and `execute` refused.
Capability programCapability() {
  return Capability{
      .identifier = "main-window",
      .description = "What the Selvaro web application may call from the main window",
      .windows = {std::string(shell::kMainWindowLabel)},
      .webviews = {},
      .permissions = {"core:default", "core:window:default", "core:window:allow-close",
                      "core:window:allow-minimize", "core:window:allow-maximize",
                      "core:window:allow-set-title", "notification:default",
                      "notification:allow-show", "notification:allow-request-permission",
                      "shell:default"},
  };
}

shell::Result<std::shared_ptr<bridge::AccessRules>> programAccessRules() {
  auto rules = bridge::resolveCapability(programCatalogue(), programCapability());
  // One reference that does not resolve fails the whole set, so a mistyped permission shows up
  // when the rules are built and not later as a refused call.
  if (!rules) return std::unexpected(rules.error());
  // Constructed in place because AccessRules holds a mutex and so can be neither copied nor moved;
  // the rule set itself is moved in.
  return std::make_shared<bridge::AccessRules>(std::move(*rules));
}

}  // namespace selvaro::app
