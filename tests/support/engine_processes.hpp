#pragma once

// The web engine's helper processes of a running host, found by their parent and their name.

#include <sys/types.h>

#include <string_view>
#include <vector>

namespace selvaro::testing {

// The kernel keeps the first 15 characters of a command's name.
inline constexpr std::string_view kWebProcess = "WebKitWebProces";
inline constexpr std::string_view kNetworkProcess = "WebKitNetworkPr";

// The live (not yet ended) children of `host` whose command name starts with `command`.
std::vector<pid_t> engineProcesses(pid_t host, std::string_view command);

}  // namespace selvaro::testing
