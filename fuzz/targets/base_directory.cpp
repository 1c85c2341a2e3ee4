// Base-directory numbers and the relative paths below them (`resolve_directory`), with the path
// rules they use: a resolved path never leaves its base, and normalizing is idempotent.
//
// Input: "<number>\n<relative path>\n<second path>".
#include <charconv>
#include <string>

#include "modules/base_directories.hpp"
#include "modules/path_rules.hpp"
#include "support/fuzz_target.hpp"
#include "unit/app/fake_platform.hpp"

SELVARO_FUZZ_TARGET(base_directory) {
  namespace modules = selvaro::modules;
  using selvaro::fuzz::require;
  selvaro::fuzz::InputReader input(data, size);
  const std::string_view numberText = input.until('\n');
  const std::string_view relative = input.until('\n');
  const std::string_view other = input.rest();

  const modules::PathRules rules('/');
  const std::string normal = rules.normalize(relative);
  require(rules.normalize(normal) == normal, "normalizing twice changed a path", relative);
  (void)rules.basename(relative, other);
  (void)rules.dirname(relative);
  (void)rules.extname(relative);
  const std::string parts[] = {std::string(relative), std::string(other)};
  (void)rules.join(parts);
  (void)rules.resolve(parts);
  // A refused path gives no value and passes. The prefix is compared with its closing slash, since
  // "/basement" also starts with "/base" but lies outside it.
  if (const auto below = rules.below("/base", relative)) {
    require(*below == "/base" || below->starts_with("/base/"), "a path climbed out of its base",
            *below);
  }

  long long number = 0;
  // Reading stops at the first character that is no digit, so "7x" counts as 7. Empty or
  // out-of-range text is an error and ends the run here, after the path rules have had their turn.
  const auto [end, error] =
      std::from_chars(numberText.data(), numberText.data() + numberText.size(), number);
  if (error != std::errc{}) return 0;
  const auto directory = modules::findBaseDirectory(number);
  if (!directory) return 0;
  require(directory->number == number, "found another directory than the number named");
  const selvaro::testing::FakeDesktop desktop;
  // An empty line is passed as no relative path at all, not as an empty one.
  const auto optionalRelative =
      relative.empty() ? std::nullopt : std::optional<std::string>(relative);
  // Resolved without a relative path, this is the folder that the result below is measured
  // against.
  const auto base =
      modules::resolveBaseDirectory(*directory, desktop, "be.selvaro.desktop", rules, std::nullopt);
  const auto resolved = modules::resolveBaseDirectory(*directory, desktop, "be.selvaro.desktop",
                                                      rules, optionalRelative);
  // A refusal is a valid outcome. `base` must be checked before the next check dereferences it.
  if (resolved) {
    require(base.has_value(), "a path below a folder the desktop does not have");
    // A slash is added so that "/home/ab" does not pass as below "/home/a". The root already ends
    // in one, and "//" would match no ordinary path below it.
    require(*resolved == *base || resolved->starts_with(*base == "/" ? *base : *base + "/"),
            "a resolved path left its base", *resolved);
  }
  return 0;
}
