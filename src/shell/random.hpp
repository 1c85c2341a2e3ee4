#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "shell/result.hpp"

namespace selvaro::shell {

// Fills the buffer from the operating system's random source (getrandom on Linux).
Result<> systemRandom(std::span<std::byte> out);

// A token nobody can guess: `bytes` bytes of the system's random source as lower-case hex.
Result<std::string> randomToken(std::size_t bytes = 16);

}  // namespace selvaro::shell
