#pragma once

#include <cstddef>
#include <span>

#include "shell/result.hpp"

namespace selvaro::shell {

// Fills the buffer from the operating system's random source (getrandom on Linux).
Result<> systemRandom(std::span<std::byte> out);

}  // namespace selvaro::shell
