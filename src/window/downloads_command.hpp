#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/desktop.hpp"

namespace selvaro::window {

// The program's one command of its own, compared exactly and case-sensitively.
inline constexpr std::string_view kOpenDownloadsFolder = "open_downloads_folder";

// Windows rule: the profile folder (or the public one when unset or not Unicode) plus
// "\Downloads", appended as text without any normalisation.
std::string windowsDownloadsPath(const std::optional<std::string>& userProfile);

// One argument written for a Windows command line so that the C runtime's parser gives it back
// unchanged: quoted when it holds a space, a tab or a quote (or is empty), with backslashes
// doubled only where they precede a quote.
std::string quoteWindowsArgument(std::string_view argument);

// The command line that starts the file manager on the Downloads folder.
std::string windowsExplorerCommandLine(const std::optional<std::string>& userProfile);

// Linux: shows the user's download folder in the default file manager. Whether the file
// manager starts is not the page's concern; the answer is always null.
void openDownloadsFolder(shell::Desktop& desktop);

}  // namespace selvaro::window
