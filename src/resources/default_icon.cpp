#include "resources/default_icon.hpp"

#include <cstdint>

namespace selvaro::resources {
namespace {
// Decoded at build time from the icon group's first (32 x 32) image.
constexpr std::uint8_t kPixels[] = {
#include "resources/default_icon_rgba.inc"
};
static_assert(sizeof(kPixels) == kDefaultIconSize * kDefaultIconSize * 4);
}  // namespace

shell::ImageView defaultWindowIcon() {
  return shell::ImageView{kDefaultIconSize, kDefaultIconSize, kPixels};
}

}  // namespace selvaro::resources
