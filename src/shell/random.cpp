/*
 * Draws bytes from the kernel and turns them into hex tokens; a failed draw is passed on as an
 * error, so no token is built from a partly filled buffer.
 */
#include "shell/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace selvaro::shell {

Result<> systemRandom(std::span<std::byte> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // One call may deliver fewer bytes than asked, so each round requests only the rest.
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("the system's random source failed: ") +
                  std::generic_category().message(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

Result<std::string> randomToken(std::size_t bytes) {
  std::vector<std::byte> raw(bytes);
  if (auto filled = systemRandom(raw); !filled) return std::unexpected(filled.error());
  constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  token.reserve(bytes * 2);
  for (const std::byte b : raw) {
    // High half first: 0x3F becomes "3f", so 16 bytes give 32 characters.
    token += kDigits[std::to_integer<unsigned>(b) >> 4];
    token += kDigits[std::to_integer<unsigned>(b) & 0xF];
  }
  return token;
}

}  // namespace selvaro::shell
