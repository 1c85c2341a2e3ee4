/*
 * Decides whether a page may call a command, using rules worked out in advance. resolveCapability
 * walks a capability's permission references through the catalogue and records the commands they
 * reach in an allow-list and a deny-list, both keyed by command. AccessRules then holds that set
 * unchanged; for a call it looks up the command, tests the caller's origin and labels with
 * wildcardMatch, and returns copies of the matching grants. A command that is not listed is
 * refused. Unresolved references come back as error results, whereas a failure during a decision
 * ends the process.
 */
#include "bridge/access_rules.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "shell/log.hpp"

namespace selvaro::bridge {
namespace {

// The module a catalogue key describes: "core:window" describes `window`.
std::string_view moduleOf(std::string_view catalogueKey) {
  // The result points into the argument. A key without the prefix, such as "notification" or plain
  // "core", comes back whole.
  return catalogueKey.starts_with(kCorePrefix) ? catalogueKey.substr(kCorePrefix.size())
                                               : catalogueKey;
}

// Walks permission references, adding one grant per command for every entry it reaches.
class CapabilityResolver {
 public:
  // The catalogue and the output set are held by reference, so both must stay in place until the
  // walk is done.
  CapabilityResolver(const PermissionCatalogue& catalogue, CommandGrant grant, RuleSet& out)
      : catalogue_(catalogue), grant_(std::move(grant)), out_(out) {}

  // "<catalogue key>:<identifier>"
  shell::Result<> reference(std::string_view text) {
    // Module keys contain colons themselves, so the split is at the last one:
    // "core:window:allow-close" gives "core:window" and "allow-close", where the first colon would
    // give "core" and "window:allow-close".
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
    // The order of these lookups settles name clashes: "default" means the default group, and an
    // entry wins over a group of the same name.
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
    // Stops at the first member that fails. Grants added before that stay in the output set, which
    // resolveCapability then discards. An empty group succeeds and grants nothing.
    for (const auto& member : group.members) {
      auto resolved =
          member.find(':') == std::string::npos ? permission(key, member) : reference(member);
      if (!resolved) return resolved;
    }
    return {};
  }

  void grantAll(CommandGrants& list, std::string_view key,
                const std::vector<std::string>& commands) {
    // Key "core:window" with command "set_title" yields "plugin:window|set_title". A command
    // reached through two references gets the grant twice, which leaves the decision unchanged but
    // lengthens the list returned for a call.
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
  // Local and remote grants never cross: one without a pattern fits local pages only, and one with
  // a pattern, even "*", does not fit a local page.
  if (!grant.remoteUrlPattern) return origin.isLocal();
  const shell::Url* page = origin.remoteUrl();
  return page != nullptr && wildcardMatch(*grant.remoteUrlPattern, page->text);
}

// An empty list matches nothing, so a grant with neither window nor web-view patterns allows no
// call.
bool anyMatches(const std::vector<std::string>& patterns, std::string_view label) noexcept {
  return std::ranges::any_of(patterns,
                             [label](const std::string& p) { return wildcardMatch(p, label); });
}

[[noreturn]] void failFatally(const char* what) noexcept {
  // Written without allocating: the failure may be the memory's.
  std::fprintf(stderr, "%.*sthe access check failed: %s\n",
               static_cast<int>(shell::log::kPrefix.size()), shell::log::kPrefix.data(), what);
  std::fflush(stderr);
  std::abort();
}

// Runs one step of a decision; a failure inside it (the lock, memory) ends the process.
template <class Step>
auto orAbort(Step&& step) noexcept -> decltype(step()) {
  // Catching here, before the exception reaches the noexcept boundary, gets the reason onto
  // standard error before the process ends.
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
  // Labels play no part here: a command denied to local pages is denied to them in every window,
  // whatever the allow-list holds.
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
    // Either label is enough, so a grant for window "main" covers every web view inside it.
    if (contextMatches(grant, site.origin) &&
        (anyMatches(grant.webviewPatterns, site.webview.value) ||
         anyMatches(grant.windowPatterns, site.window.value))) {
      selected.push_back(grant);
    }
  }
  // Callers can take any returned value as permission, because an empty list is never returned.
  if (selected.empty()) return std::nullopt;
  return selected;
}

// In UTF-8 the bytes 0x80 to 0xBF continue a character. "é" is 0xC3 0xA9: the mask leaves 0xC0 of
// the first and 0x80 of the second, so only the second counts.
bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

// Backtracks to the last star only, without recursion or allocation. For "*in" on "iin", the star
// first takes nothing and "i" matches, but "n" then meets the second "i"; the star takes one
// character, matching restarts at offset 1, and "in" fits.
bool wildcardMatch(std::string_view pattern, std::string_view text) noexcept {
  constexpr auto npos = std::string_view::npos;
  std::size_t p = 0;
  std::size_t t = 0;
  // Where the last "*" was, and where in the text it would give up one more character.
  std::size_t star = npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    // Tested before the literal comparison, so a star in the pattern stays a wildcard even where
    // the text has a star too.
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
  // With the text used up, only stars may remain: "main*" matches "main", but "main?" does not.
  return p == pattern.size();
}

// appRules_ reads the member rules_, since the parameter has been moved from. This relies on
// rules_ being declared before appRules_, because members are initialised in declaration order.
AccessRules::AccessRules(RuleSet rules)
    : rules_(std::move(rules)), appRules_(rules_.catalogue.contains(kAppRulesCatalogueKey)) {}

std::optional<Grants> AccessRules::resolve(const CallSite& site) noexcept {
  return orAbort([&] {
    // Locked inside the guarded step, so that a failure to take the lock also ends the process.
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

// Unlike the two decisions above, this lets an exception from the lock or the copy reach the
// caller.
RuleSet AccessRules::rules() const {
  std::lock_guard lock(mutex_);
  return rules_;
}

shell::Result<RuleSet> resolveCapability(PermissionCatalogue catalogue,
                                         const Capability& capability) {
  RuleSet rules;
  // Without a remote pattern, every grant made here applies to local pages only.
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
  // Must come after the loop, because the resolver reads the catalogue by reference for each
  // permission.
  rules.catalogue = std::move(catalogue);
  return rules;
}

}  // namespace selvaro::bridge
