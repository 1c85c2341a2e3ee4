#pragma once

#include <string_view>

namespace selvaro::shell::log {

// The one prefix of the program's own lines on standard error, so a user's log shows whose they
// are.
inline constexpr std::string_view kPrefix = "selvaro-desktop: ";

// One line on standard error: the prefix, the text and a newline, handed over in one piece so
// that lines written from several threads never interleave.
void line(std::string_view text);

// A fatal start-up error, written as it stands: those texts are the program's documented words
// ("Failed to setup app: …", "error while running application: …").
void fatal(std::string_view text);

}  // namespace selvaro::shell::log
