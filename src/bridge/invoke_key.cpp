/*
 * Makes and checks the key that page calls carry. Generation fills 16 random bytes and encodes
 * them as 20 printable characters; matching compares the received text with that encoding.
 */
#include "bridge/invoke_key.hpp"

#include <array>
#include <cstdint>

namespace selvaro::bridge {
namespace {

constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
// The encoder indexes with word % 85, so all of 0 to 84 must exist.
static_assert(kZ85Alphabet.size() == 85);

}  // namespace

std::string z85Encode(std::span<const std::byte> bytes) {
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  // Takes whole groups of four only; one to three leftover bytes would be dropped without an
  // error.
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t j = 0; j < 4; ++j)
      word = (word << 8) | std::to_integer<std::uint32_t>(bytes[i + j]);
    std::array<char, 5> digits{};
    // Remainders come out lowest digit first, so the array is filled from the back: a word of 86
    // gives "00011".
    for (std::size_t d = 5; d-- > 0;) {
      digits[d] = kZ85Alphabet[word % 85];
      word /= 85;
    }
    out.append(digits.data(), digits.size());
  }
  return out;
}

shell::Result<InvokeKey> InvokeKey::generate(const RandomSource& random) {
  std::array<std::byte, kRandomBytes> bytes{};
  // Calling an empty std::function would throw, so a missing source is returned as an error
  // instead.
  if (!random) return shell::fail("no random source for the invoke key");
  if (auto filled = random(bytes); !filled) return std::unexpected(filled.error());
  return fromBytes(bytes);
}

InvokeKey InvokeKey::fromBytes(std::span<const std::byte, kRandomBytes> bytes) {
  return InvokeKey(z85Encode(bytes));
}

bool InvokeKey::matches(std::string_view received) const {
  // The length is public (always 20); only the content must not leak through timing.
  if (received.size() != text_.size()) return false;
  // Gathers the differing bits of every position; it stays zero only if all characters agree.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    diff |= static_cast<unsigned char>(text_[i] ^ received[i]);
    // Keep the compiler from turning the loop into an early-exit comparison.
    asm volatile("" : "+r"(diff));
  }
  return diff == 0;
}

}  // namespace selvaro::bridge
