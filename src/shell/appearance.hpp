#pragma once

namespace selvaro::shell {

enum class ColorScheme { Light, Dark };

// The desktop's colour-scheme preference, followed while the program runs. Thread contract:
// colorScheme() from any thread.
class Appearance {
 public:
  virtual ~Appearance() = default;
  virtual ColorScheme colorScheme() const = 0;
};

}  // namespace selvaro::shell
