#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace selvaro::shell {
struct PlatformTraits;
}

namespace selvaro::modules {

// POSIX path rules written with the platform's separator. Purely lexical: nothing here touches
// the file system or follows links, and drive letters are not part of the rules.
class PathRules {
 public:
  explicit PathRules(char separator) : sep_(separator) {}
  explicit PathRules(const shell::PlatformTraits& platform);

  bool isAbsolute(std::string_view path) const;
  // The last component, trailing separators ignored ("" for the root); `suffix` is cut off
  // unless it is the whole name.
  std::string basename(std::string_view path, std::string_view suffix = {}) const;
  // Everything before the last component: "." when there is none, the root for the root.
  std::string dirname(std::string_view path) const;
  // The last component from its last "." on; "" when it has no dot other than a leading one.
  std::string extname(std::string_view path) const;
  // Repeated separators and "." go, ".." takes the component before it away (at the root it
  // has nothing to take); a trailing separator stays. "" normalizes to ".".
  std::string normalize(std::string_view path) const;
  // The non-empty parts joined with the separator and normalized; "." for none.
  std::string join(std::span<const std::string> parts) const;
  // The parts as successive changes of folder from the last absolute one on, normalized,
  // without a trailing separator. Fails when none is absolute: there is nowhere to start.
  shell::Result<std::string> resolve(std::span<const std::string> parts) const;
  // `relative` below the absolute `base`, normalized. Fails when `relative` is absolute or its
  // ".." climbs out of `base`.
  shell::Result<std::string> below(std::string_view base, std::string_view relative) const;

 private:
  std::string withoutTrailingSeparator(std::string path) const;

  char sep_;
};

}  // namespace selvaro::modules
