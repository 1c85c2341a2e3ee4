#pragma once

// Small image files made in the test: PNGs written by libpng, ICO containers around any entries.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace selvaro::modules::testing {

using Bytes = std::vector<std::uint8_t>;

struct PngPlan {
  PngPlan(std::uint32_t w, std::uint32_t h, int type, int depth, Bytes rows)
      : width(w), height(h), colorType(type), bitDepth(depth), samples(std::move(rows)) {}
  PngPlan withPalette(Bytes rgb, Bytes alpha) && {
    palette = std::move(rgb);
    paletteAlpha = std::move(alpha);
    return std::move(*this);
  }
  PngPlan interlaced() && {
    adam7 = true;
    return std::move(*this);
  }

  std::uint32_t width;
  std::uint32_t height;
  int colorType;  // PNG_COLOR_TYPE_*
  int bitDepth;
  Bytes samples;       // rows top first, packed as the file stores them (16-bit samples big-endian)
  Bytes palette;       // r, g, b per entry
  Bytes paletteAlpha;  // tRNS of a palette image
  bool adam7 = false;
};

Bytes encodePng(const PngPlan& plan);

// A signature and an IHDR stating that size, nothing after: what a dimension bomb starts with.
Bytes pngHeaderOnly(std::uint32_t width, std::uint32_t height);

// An ICO holding these entries in this order.
Bytes icoOf(const std::vector<Bytes>& entries);

std::filesystem::path sourcePath(const std::string& relative);
Bytes readFile(const std::filesystem::path& path);

}  // namespace selvaro::modules::testing
