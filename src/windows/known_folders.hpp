#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/desktop.hpp"

namespace selvaro::windows {

// Reads one environment variable: nullopt when unset or not text.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;

// Where each known folder lies on Windows, from the variables Windows sets for a user's
// session (USERPROFILE, APPDATA, LOCALAPPDATA, PUBLIC, TEMP or TMP) and the folder the program
// was started from, joined as text with "\" and without any normalisation. An unset or empty
// variable leaves its folders not set up; Windows has no executables, fonts or runtime folder
// of the user's own.
shell::KnownFolderResult knownFolder(shell::KnownFolder folder,
                                     const EnvironmentLookup& environment,
                                     const std::optional<std::string>& programFolder);

}  // namespace selvaro::windows
