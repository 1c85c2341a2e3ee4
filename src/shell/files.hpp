#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace selvaro::shell {

// Reads a whole regular file for a command. Anything else (a named pipe, a device, a folder)
// is refused without waiting on it, so a page cannot park a task in a read that never ends.
// Thread contract: any thread; meant for tasks, never the main thread.
Result<std::vector<std::uint8_t>> readRegularFile(const std::string& path,
                                                  std::size_t maxBytes = std::size_t{1} << 30);

}  // namespace selvaro::shell
