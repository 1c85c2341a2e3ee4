#pragma once

// Where a download is saved: plain file-system rules, kept apart from WebKit so they can be
// tested on their own.

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace selvaro::platform::gtk {

// The name a server suggested, made a plain file name: only its last path component, no
// control characters, never "." or "..", at most 255 bytes; "download" when nothing is left.
std::string safeDownloadName(std::string_view suggested);

// The n-th alternative of a name, as file managers number copies: "invoice.pdf" with 1 is
// "invoice (1).pdf"; a name without an extension, or a hidden file's name, is numbered at its
// end. 0 gives the name itself.
std::string numberedName(std::string_view name, int n);

// Creates `folder` when it is missing, then claims the first free name among `name`,
// "name (1)", "name (2)", … by creating that file empty and exclusively, so two downloads never
// get the same file and no existing file is ever replaced. The claimed file's path.
shell::Result<std::filesystem::path> reserveDownloadFile(const std::filesystem::path& folder,
                                                         std::string_view suggested);

}  // namespace selvaro::platform::gtk
