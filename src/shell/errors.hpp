#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What the platform's operations answer when they cannot be done: the texts a page sees in a
// rejected call, written here once.
namespace selvaro::shell::errors {

// Every hop fails with this once the application has begun to end.
inline constexpr const char* kApplicationEnding = "the application is ending";

// A window whose native window was destroyed (closed by the user, or at exit).
inline constexpr const char* kWindowGone = "the window is gone";

// Positions Wayland does not tell a window.
inline constexpr const char* kPositionsKeptByDesktop =
    "this desktop (Wayland) does not tell a window its position";
inline constexpr const char* kPointerKeptByDesktop =
    "this desktop (Wayland) does not tell a window where the pointer is";

// Files that are read for a page.
inline std::string notARegularFile(std::string_view path) {
  return "cannot read " + std::string(path) + ": not a regular file";
}
inline std::string fileTooLarge(std::string_view path, std::size_t maxBytes) {
  return "cannot read " + std::string(path) + ": the file is larger than " +
         std::to_string(maxBytes) + " bytes";
}

}  // namespace selvaro::shell::errors
