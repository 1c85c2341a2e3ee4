#pragma once

#include "shell/image.hpp"

namespace selvaro::resources {

inline constexpr std::uint32_t kDefaultIconSize = 32;

// The 32 x 32 straight-RGBA window icon, referenced where it lies in read-only data.
shell::ImageView defaultWindowIcon();

}  // namespace selvaro::resources
