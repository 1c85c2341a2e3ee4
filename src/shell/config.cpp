/*
 * Parses and prints semantic versions and looks up page assets. The parser takes the text apart
 * from its end: the build after the first '+', then the pre-release after the first '-', then
 * three dotted numbers. The first part that breaks a rule fails the whole parse, with the full
 * input quoted in the error.
 */
#include "shell/config.hpp"

#include <charconv>

namespace selvaro::shell {
namespace {

bool isIdentifierChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated identifiers, none empty; numeric ones without leading zeros when required.
bool validIdentifiers(std::string_view text, bool numericNoLeadingZero) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Catches a leading, trailing or doubled dot: after "a." start equals the text's length, where
    // substr gives an empty view.
    if (part.empty()) return false;
    bool numeric = true;
    for (char c : part) {
      if (!isIdentifierChar(c)) return false;
      numeric = numeric && c >= '0' && c <= '9';
    }
    // Only all-digit parts are held to this: "rc.01" is refused, while "0" and "01a" pass.
    if (numericNoLeadingZero && numeric && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::optional<std::uint64_t> numericPart(std::string_view part) {
  if (part.empty() || (part.size() > 1 && part[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Refuses a value beyond 64 bits, such as 18446744073709551616, and trailing characters, as in
  // "3x".
  if (ec != std::errc{} || end != part.data() + part.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string SemanticVersion::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!preRelease.empty()) out += "-" + preRelease;
  if (!build.empty()) out += "+" + build;
  return out;
}

Result<SemanticVersion> parseSemanticVersion(std::string_view text) {
  const auto bad = [&] { return fail("invalid semantic version: \"" + std::string(text) + "\""); };
  SemanticVersion version;
  std::string_view core = text;
  // The build is cut first because it may hold a '-' itself: "1.2.3+a-b" has no pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (!validIdentifiers(version.build, false)) return bad();
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    version.preRelease = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (!validIdentifiers(version.preRelease, true)) return bad();
  }
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  std::size_t start = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = core.find('.', start);
    if ((i < 2) == (dot == std::string_view::npos)) return bad();
    const auto value =
        numericPart(core.substr(start, i < 2 ? dot - start : std::string_view::npos));
    if (!value) return bad();
    *fields[i] = *value;
    start = dot + 1;
  }
  return version;
}

// The match is exact, and the pointer reaches into entries_, so it is good only while that vector
// stays unchanged.
const PageAssets::Entry* PageAssets::find(std::string_view path) const {
  for (const auto& entry : entries_) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

std::vector<std::string> PageAssets::hashesFor(std::string_view) const {
  return {};
}

}  // namespace selvaro::shell
