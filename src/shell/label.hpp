#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace selvaro::shell {

// The name by which windows and web views are found; nothing keeps a reference to a window.
struct Label {
  std::string value;

  friend auto operator<=>(const Label&, const Label&) = default;
  friend bool operator==(const Label&, const Label&) = default;
};

// The program's one window of its own, and its web view: the label the settings give it, the
// access rules grant, and the tray and the download notice look up.
inline constexpr std::string_view kMainWindowLabel = "main";

}  // namespace selvaro::shell
