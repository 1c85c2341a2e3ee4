#pragma once

// Where a download is saved: plain file-system rules, kept apart from WebKit so they can be
// tested on their own.

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace selvaro::platform::gtk {

// The engine writes a download into "<destination>.wkdownload" and renames it at the end, so
// that name must fit the folder as well.
inline constexpr std::string_view kEngineTemporarySuffix = ".wkdownload";

// The longest download name `folder` takes: its name limit less the engine's temporary suffix.
std::size_t downloadNameLimit(const std::filesystem::path& folder);

// The name a server suggested, made a plain file name: only its last path component, no
// control characters, never "." or "..", at most `maxBytes` bytes (cut on a character, the
// extension kept); "download" when nothing is left.
std::string safeDownloadName(std::string_view suggested, std::size_t maxBytes = 255);

// The n-th alternative of a name, as file managers number copies: "invoice.pdf" with 1 is
// "invoice (1).pdf"; a name without an extension, or a hidden file's name, is numbered at its
// end. 0 gives the name itself. At most `maxBytes` bytes: the name before the number is cut.
std::string numberedName(std::string_view name, int n, std::size_t maxBytes = 255);

// Creates `folder` when it is missing, then claims the first free name among `name`,
// "name (1)", "name (2)", … by creating that file empty and exclusively, so two downloads never
// get the same file and no existing file is ever replaced. Every name tried fits
// `downloadNameLimit(folder)`. The claimed file's path.
shell::Result<std::filesystem::path> reserveDownloadFile(const std::filesystem::path& folder,
                                                         std::string_view suggested);

}  // namespace selvaro::platform::gtk
