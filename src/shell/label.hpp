#pragma once

#include <compare>
#include <string>

namespace selvaro::shell {

// The name by which windows and web views are found; nothing keeps a reference to a window.
struct Label {
  std::string value;

  friend auto operator<=>(const Label&, const Label&) = default;
  friend bool operator==(const Label&, const Label&) = default;
};

}  // namespace selvaro::shell
