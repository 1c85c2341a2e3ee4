#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace selvaro::bridge {

// Fills a buffer from the operating system's random source (Desktop::randomBytes).
using RandomSource = std::function<shell::Result<>(std::span<std::byte>)>;

// Z85 (ZeroMQ RFC 32): every 4 bytes, read big-endian, become 5 base-85 digits. The input
// length must be a multiple of 4; the alphabet holds no quote and no backslash.
std::string z85Encode(std::span<const std::byte> bytes);

// The per-run secret every page call must carry. Compared in constant time and never printed:
// there is deliberately no stream operator.
class InvokeKey {
 public:
  static constexpr std::size_t kRandomBytes = 16;
  static constexpr std::size_t kTextLength = 20;

  static shell::Result<InvokeKey> generate(const RandomSource& random);
  static InvokeKey fromBytes(std::span<const std::byte, kRandomBytes> bytes);

  // Constant-time comparison with a key a page sent.
  bool matches(std::string_view received) const;

  // Only for writing the key into the page's send script.
  const std::string& text() const { return text_; }

  friend bool operator==(const InvokeKey& a, const InvokeKey& b) { return a.matches(b.text_); }
  friend std::ostream& operator<<(std::ostream&, const InvokeKey&) = delete;

 private:
  explicit InvokeKey(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace selvaro::bridge
