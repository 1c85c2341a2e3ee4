#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace selvaro::shell {

// Straight (not premultiplied) RGBA pixels, rows top first, borrowed from whoever owns them.
struct ImageView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

// An owned copy of an RGBA image, for facilities that keep the pixels (the tray icon).
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  static Image copyOf(const ImageView& view) {
    return Image{view.width, view.height, {view.rgba.begin(), view.rgba.end()}};
  }
  ImageView view() const { return ImageView{width, height, rgba}; }
};

}  // namespace selvaro::shell
