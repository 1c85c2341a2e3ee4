#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace selvaro::shell {

// A launcher's permission to raise a window and give it the focus: the token a Wayland
// compositor hands out (XDG_ACTIVATION_TOKEN), or an X11 startup id (DESKTOP_STARTUP_ID).
// Opaque to us; a compositor refuses to move the focus without one. Empty: none came.
struct ActivationToken {
  std::string text;

  // Longer texts are not tokens: launchers and compositors use a few dozen characters.
  static constexpr std::size_t kMaxLength = 1024;

  // The token `text` names, or nullopt when it cannot be one: empty, too long, or holding
  // anything but printable ASCII (a startup id is written into X properties and messages).
  static std::optional<ActivationToken> from(std::string_view text);

  bool empty() const { return text.empty(); }
  friend bool operator==(const ActivationToken&, const ActivationToken&) = default;
};

inline std::optional<ActivationToken> ActivationToken::from(std::string_view text) {
  if (text.empty() || text.size() > kMaxLength) return std::nullopt;
  for (const char c : text) {
    if (c < 0x21 || c > 0x7e) return std::nullopt;
  }
  return ActivationToken{std::string(text)};
}

}  // namespace selvaro::shell
