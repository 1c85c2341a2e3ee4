// Origin addresses: URL parsing, origin classification, and the program's compiled-in access
// rules and their wildcard patterns. Remote pages and windows other than `main` get nothing.
//
// Input: "<address>\n<command>\n<window label>\n<pattern>\n<text>".
#include <string>

#include "bridge/access_rules.hpp"
#include "bridge/config.hpp"
#include "shell/url.hpp"
#include "support/fuzz_host.hpp"
#include "support/fuzz_target.hpp"

namespace {

using selvaro::fuzz::require;

bool hasUpper(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

// The address is parsed, classified as an origin and put to the compiled rules with the command
// and window label. The wildcard checks at the end use only the last two fields.
SELVARO_FUZZ_TARGET(origin_access) {
  namespace bridge = selvaro::bridge;
  namespace shell = selvaro::shell;
  selvaro::fuzz::InputReader input(data, size);
  const std::string_view address = input.until('\n');
  const std::string_view command = input.until('\n');
  const shell::Label window{std::string(input.until('\n'))};
  const std::string_view pattern = input.until('\n');
  const std::string_view text = input.rest();

  const auto url = shell::parseAbsoluteUrl(address);
  if (url) {
    require(!url->scheme.empty() && !hasUpper(url->scheme) && !hasUpper(url->host),
            "scheme and host are not lower case", address);
    require(url->sameOrigin(*url), "an address is not of its own origin");
    // Only an address with a host is read back: its origin, written as text, must parse to the
    // same origin again.
    if (!url->host.empty()) {
      const auto again = shell::parseAbsoluteUrl(url->origin());
      require(again.has_value() && again->sameOrigin(*url), "an origin does not read back",
              url->origin());
    }
  }
  const auto& context = selvaro::fuzz::compiledContext();
  bridge::BridgeConfig config;
  config.frontendUrl = context.settings.frontendUrl;
  // An address that does not parse still goes on, as a remote origin with empty scheme and host,
  // so the rules are tried on it too and must refuse it.
  const bridge::CallOrigin origin =
      url ? bridge::classifyOrigin(config, *url)
          : bridge::CallOrigin::remote(
                shell::Url{.text = std::string(address), .scheme = {}, .host = {}, .port = {}});
  // The one label fills both label places of the call site, so a window and web view with
  // different labels are not tried here.
  const auto grants =
      context.accessRules->resolve(bridge::CallSite{command, window, window, origin});
  // Together these two checks allow a grant only to a local origin in `main`. A refusal there
  // passes as well, since the command may be unknown to the rules.
  if (!origin.isLocal()) require(!grants, "a remote page was let through", address);
  if (window.value != "main") require(!grants, "a window other than main was let through");

  require(bridge::wildcardMatch("*", text), "\"*\" did not match everything");
  // Without "*" or "?" a pattern must act as plain equality: "ab" matches "ab" but not "abc".
  // Patterns with wildcards are only run, with no expected result.
  if (pattern.find_first_of("*?") == std::string_view::npos) {
    require(bridge::wildcardMatch(pattern, text) == (pattern == text),
            "a pattern without wildcards matched another text");
  }
  (void)bridge::wildcardMatch(pattern, text);
  return 0;
}
