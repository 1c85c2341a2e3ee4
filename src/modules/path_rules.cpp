/*
 * Works out path results by scanning text for the separator, without asking the file system.
 * normalize is the core: it splits a path into components, keeps them as a stack and writes them
 * out again. join, resolve and below first build one combined string and then rely on it to settle
 * the "." and ".." parts.
 */
#include "modules/path_rules.hpp"

#include <vector>

#include "shell/platform.hpp"

namespace selvaro::modules {
namespace {

constexpr auto npos = std::string_view::npos;

// The non-empty components, in order.
std::vector<std::string_view> components(std::string_view path, char sep) {
  // The parts are views into `path`, so the text behind it must outlive them. With "/" as
  // separator, "/a//b" gives "a" and "b": an empty stretch has end equal to begin and is skipped.
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  while (begin < path.size()) {
    auto end = path.find(sep, begin);
    if (end == npos) end = path.size();
    if (end > begin) parts.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

}  // namespace

// The first character of pathSeparator is the one used, so that text must not be empty.
PathRules::PathRules(const shell::PlatformTraits& platform)
    : PathRules(platform.pathSeparator.front()) {}

bool PathRules::isAbsolute(std::string_view path) const {
  return !path.empty() && path.front() == sep_;
}

std::string PathRules::basename(std::string_view path, std::string_view suffix) const {
  // For "/a/b.txt//" with suffix ".txt", last is 7 and before is 2, so the name is the five
  // characters from 3, "b.txt", and the result is "b".
  const auto last = path.find_last_not_of(sep_);
  if (last == npos) return {};
  const auto before = path.rfind(sep_, last);
  const auto first = before == npos ? 0 : before + 1;
  std::string name(path.substr(first, last + 1 - first));
  if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix)) {
    name.resize(name.size() - suffix.size());
  }
  return name;
}

std::string PathRules::dirname(std::string_view path) const {
  if (path.empty()) return ".";
  const auto last = path.find_last_not_of(sep_);
  if (last == npos) return std::string(1, sep_);
  const auto before = path.rfind(sep_, last);
  if (before == npos) return ".";
  // Skips a whole run of separators before the last component: "/a//b/" gives "/a", not "/a/".
  // When only separators are left, as for "/a", the parent is the root.
  const auto end = path.find_last_not_of(sep_, before);
  if (end == npos) return std::string(1, sep_);
  return std::string(path.substr(0, end + 1));
}

std::string PathRules::extname(std::string_view path) const {
  const auto name = basename(path);
  if (name == "." || name == "..") return {};
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot);
}

std::string PathRules::normalize(std::string_view path) const {
  if (path.empty()) return ".";
  const bool absolute = isAbsolute(path);
  std::vector<std::string_view> kept;
  for (const auto part : components(path, sep_)) {
    if (part == ".") continue;
    if (part == "..") {
      // A ".." already kept can't be cancelled by another one. For "a/../../b" the first ".."
      // removes "a", the second stays, and the result is "../b"; "/../b" becomes "/b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
        continue;
      }
      if (absolute) continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? std::string(1, sep_) : std::string();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += sep_;
    out += kept[i];
  }
  if (out.empty()) out = ".";
  // The check on `out` keeps the root from becoming "//".
  if (path.back() == sep_ && out.back() != sep_) out += sep_;
  return out;
}

std::string PathRules::join(std::span<const std::string> parts) const {
  std::string joined;
  // A later absolute part doesn't start over as it does in resolve: "a" and "/b" join to "a/b".
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += sep_;
    joined += part;
  }
  return normalize(joined);
}

shell::Result<std::string> PathRules::resolve(std::span<const std::string> parts) const {
  std::string combined;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (part->empty()) continue;
    // Built from the back: each earlier part goes in front of what is there.
    if (!combined.empty()) combined.insert(0, 1, sep_);
    combined.insert(0, *part);
    // Parts before the last absolute one are never looked at: "/x", "/a", "../b" stops at
    // "/a/../b" and gives "/b".
    if (isAbsolute(*part)) return withoutTrailingSeparator(normalize(combined));
  }
  return shell::fail(
      "none of the paths is absolute, and the program has no working folder to resolve them "
      "against");
}

shell::Result<std::string> PathRules::below(std::string_view base,
                                            std::string_view relative) const {
  if (isAbsolute(relative)) {
    return shell::fail("path `" + std::string(relative) + "` must be relative to the directory");
  }
  const auto normalized = normalize(relative);
  // After normalizing, a relative path can climb only through leading ".." parts, so checking the
  // first is enough: "a/../b" passes as "b", while "a/../../b" becomes "../b" and is refused.
  if (const auto parts = components(normalized, sep_); !parts.empty() && parts.front() == "..") {
    return shell::fail("path `" + std::string(relative) + "` leads out of the directory");
  }
  return withoutTrailingSeparator(normalize(std::string(base) + sep_ + normalized));
}

std::string PathRules::withoutTrailingSeparator(std::string path) const {
  // The size check leaves the root whole.
  if (path.size() > 1 && path.back() == sep_) path.pop_back();
  return path;
}

}  // namespace selvaro::modules
