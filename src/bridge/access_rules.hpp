#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/access.hpp"
#include "bridge/wire.hpp"
#include "shell/result.hpp"

namespace selvaro::bridge {

// Command keys ("plugin:<module>|<command>") to their grants, in stored order. Looked up by
// string_view so that a refused call allocates nothing.
using CommandGrants = std::map<std::string, Grants, std::less<>>;

// Allowed and denied scope values; absent lists mean "not said".
struct ScopeValues {
  std::optional<std::vector<Json>> allowed;
  std::optional<std::vector<Json>> denied;
};

// One permission of a module: the commands it allows and the commands it denies.
struct PermissionEntry {
  std::string identifier;
  std::vector<std::string> allowedCommands;
  std::vector<std::string> deniedCommands;
  ScopeValues scope;
  std::optional<std::vector<std::string>> platforms;  // absent: every platform
  std::optional<std::string> description;
  std::optional<std::string> version;
};

// A named set of permissions; members are entry or group identifiers of the same module, or
// full references "<catalogue key>:<identifier>" to another module's.
struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

// The permission vocabulary of one module.
struct ModuleCatalogue {
  PermissionGroup defaultGroup;
  std::map<std::string, PermissionEntry, std::less<>> entries;
  std::map<std::string, PermissionGroup, std::less<>> groups;
  std::optional<Json> scopeSchema;
};

// By catalogue key: "core", "core:<module>", or a service module's own name.
using PermissionCatalogue = std::map<std::string, ModuleCatalogue, std::less<>>;

// The catalogue's vocabulary: "core" names the group of the shell's modules' defaults,
// "core:<module>" a shell module's catalogue, and "default" each catalogue's default group.
inline constexpr std::string_view kCoreKey = "core";
inline constexpr std::string_view kCorePrefix = "core:";
inline constexpr std::string_view kDefaultGroup = "default";

// A catalogue entry under this key would carry rules for the program's own commands.
inline constexpr std::string_view kAppRulesCatalogueKey = "__app-acl__";

// Everything the access rules hold.
struct RuleSet {
  PermissionCatalogue catalogue;
  CommandGrants allowList;
  CommandGrants denyList;
  std::map<std::uint64_t, ScopeValues> commandScopes;
  std::map<std::string, ScopeValues, std::less<>> moduleScopes;
};

// Permissions granted to local pages in the windows and web views the patterns name.
struct Capability {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;  // "<catalogue key>:<identifier>"
};

// The access decision over a fixed rule set. Thread contract: any thread; one mutex, held
// only while one call is resolved or the app-rules flag is read. A failure inside the
// decision (the lock, memory) ends the process: an unchecked pass is never an option.
class AccessRules final : public AccessCheck {
 public:
  explicit AccessRules(RuleSet rules);

  // Deny-list first (context only), then the allow-list grants whose context matches the
  // origin and whose web-view or window patterns match the labels.
  std::optional<Grants> resolve(const CallSite& site) noexcept override;
  bool coversAppCommands() const noexcept override;

  // A copy of the rules, taken under the lock.
  RuleSet rules() const;

 private:
  mutable std::mutex mutex_;
  const RuleSet rules_;
  const bool appRules_;
};

// Shell-style wildcard match of the whole text, case-sensitive: "*" any run of characters,
// "?" exactly one (UTF-8) character, everything else itself. Also the syntax of remote URL
// patterns, matched against the page address as the page gave it.
bool wildcardMatch(std::string_view pattern, std::string_view text) noexcept;

// Resolves the capability's permissions against the catalogue into allow- and deny-lists;
// fails on a reference the catalogue does not hold.
shell::Result<RuleSet> resolveCapability(PermissionCatalogue catalogue,
                                         const Capability& capability);
}  // namespace selvaro::bridge
