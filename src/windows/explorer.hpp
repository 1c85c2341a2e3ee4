#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace selvaro::windows {

// The profile folder (or the public one when unset or not Unicode) plus "\Downloads", appended
// as text without any normalisation.
std::string downloadsPath(const std::optional<std::string>& userProfile);

// One argument written for a command line so that the C runtime's parser gives it back
// unchanged: quoted when it holds a space, a tab or a quote (or is empty), with backslashes
// doubled only where they precede a quote.
std::string quoteArgument(std::string_view argument);

// The command line that starts Explorer on the Downloads folder.
std::string explorerCommandLine(const std::optional<std::string>& userProfile);

}  // namespace selvaro::windows
