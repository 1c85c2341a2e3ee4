#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/desktop.hpp"

namespace selvaro::program {

// The program's one command of its own, compared exactly and case-sensitively.
inline constexpr std::string_view kOpenDownloadsFolder = "open_downloads_folder";

// Linux: shows the user's download folder in the default file manager. Whether the file
// manager starts is not the page's concern; the answer is always null.
void openDownloadsFolder(shell::Desktop& desktop);

}  // namespace selvaro::program
