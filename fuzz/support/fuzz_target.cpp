/*
 * Keeps the list of fuzz targets, ends the process when a required property fails, and cuts an
 * input into parts. Each read takes its part off the front of one view, so call order decides what
 * each gets. The parts point into the caller's bytes, which must outlive them.
 */
#include "support/fuzz_target.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace selvaro::fuzz {
namespace {

// Filled by static initialisers of the target files, read only by the replay's main.
std::vector<Target>& registry() {
  // Built on first use, so registration works whatever order the target files' initialisers run
  // in.
  static std::vector<Target> targets;
  return targets;
}

}  // namespace

bool registerTarget(Target target) {
  registry().push_back(target);
  return true;
}

std::span<const Target> registeredTargets() {
  return registry();
}

void require(bool holds, std::string_view what) {
  require(holds, what, {});
}

void require(bool holds, std::string_view what, std::string_view detail) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: broken: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "fuzz:   %.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

std::uint8_t InputReader::byte() {
  if (text_.empty()) return 0;
  const auto value = static_cast<std::uint8_t>(text_.front());
  text_.remove_prefix(1);
  return value;
}

std::string_view InputReader::until(char separator) {
  const auto end = text_.find(separator);
  const std::string_view part = text_.substr(0, end);
  // From "ab|c", '|' yields "ab" and leaves "c"; with no separator everything is taken.
  text_.remove_prefix(end == std::string_view::npos ? text_.size() : end + 1);
  return part;
}

std::string_view InputReader::rest() {
  const std::string_view part = text_;
  text_ = {};
  return part;
}

}  // namespace selvaro::fuzz
