/*
 * Looks up and replaces headers in a plain list by linear scan, comparing names without regard to
 * case.
 */
#include "shell/protocol.hpp"

#include <algorithm>
#include <cctype>

namespace selvaro::shell {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The first match wins when add() stored duplicates; the view points into the stored value, so
// changing the headers can invalidate it.
std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [key, value] : items_) {
    if (equalsIgnoreCase(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

void Headers::set(std::string name, std::string value) {
  // Erasing before appending moves a replaced header to the end.
  std::erase_if(items_, [&](const auto& item) { return equalsIgnoreCase(item.first, name); });
  items_.emplace_back(std::move(name), std::move(value));
}

}  // namespace selvaro::shell
