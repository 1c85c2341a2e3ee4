#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace selvaro::shell {

// An absolute URL, split into the parts the program compares (scheme, host, port).
struct Url {
  std::string text;                   // as given
  std::string scheme;                 // lower case
  std::string host;                   // lower case, brackets kept for IPv6
  std::optional<std::uint16_t> port;  // explicit port only

  // The port written or implied by the scheme; nullopt for schemes without a known default.
  std::optional<std::uint16_t> effectivePort() const;
  // scheme://host[:port] as the Origin header writes it.
  std::string origin() const;
  // Same scheme, host and effective port.
  bool sameOrigin(const Url& other) const;
};

// Parses an absolute URL (scheme required); the error text names what was wrong.
Result<Url> parseAbsoluteUrl(std::string_view text);

}  // namespace selvaro::shell
