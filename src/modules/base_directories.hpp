#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "modules/path_rules.hpp"
#include "shell/desktop.hpp"
#include "shell/result.hpp"

namespace selvaro::modules {

// What lies below the desktop's folder: nothing, the application's own folder (named after its
// identifier), or the "logs" folder inside that.
enum class AppSubfolder { None, Identifier, Logs };

// One base directory a page names by number in `resolve_directory`.
struct BaseDirectory {
  int number;
  std::string_view name;
  shell::KnownFolder folder;
  AppSubfolder subfolder;
};

// The whole table, by number from 1.
std::span<const BaseDirectory> baseDirectories();
// nullopt for a number that is not in the table.
std::optional<BaseDirectory> findBaseDirectory(long long number);

// Where the base directory lies for this desktop and application, with `relative` (if any)
// below it. Fails when the desktop has no such folder or `relative` would leave it.
shell::Result<std::string> resolveBaseDirectory(const BaseDirectory& directory,
                                                const shell::Desktop& desktop,
                                                std::string_view identifier, const PathRules& rules,
                                                const std::optional<std::string>& relative);

}  // namespace selvaro::modules
