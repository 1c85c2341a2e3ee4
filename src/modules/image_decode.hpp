#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "shell/image.hpp"
#include "shell/result.hpp"

namespace selvaro::modules {

// Ceilings far above any icon (the largest we ship is 256 px a side, 256 KiB of pixels), so a
// crafted file or call is refused before anything of its claimed size is allocated.
struct ImageLimits {
  // Pixels a side.
  std::uint32_t maxSide = 16384;
  // Decoded straight RGBA bytes of one image: 64 MiB, e.g. 4096 × 4096.
  std::size_t maxPixelBytes = std::size_t{64} << 20;
  // An encoded file, as bytes or as a file on disk.
  std::size_t maxEncodedBytes = std::size_t{16} << 20;
  // Pixel bytes all image resources of the run hold together.
  std::size_t maxHeldBytes = std::size_t{256} << 20;
};

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The RGBA byte count of an image of that size, or why the limits refuse it.
shell::Result<std::size_t> checkImageSize(ImageSize size, const ImageLimits& limits);

// Straight RGBA pixels a page supplied, checked against their size and the limits.
shell::Result<shell::Image> imageFromRgba(std::vector<std::uint8_t> rgba, ImageSize size,
                                          const ImageLimits& limits);

// Decodes a PNG, or an ICO whose largest entry (a PNG or a 32-bit bitmap with its AND mask)
// is taken, into straight RGBA. Any other format, and anything malformed, is an error.
shell::Result<shell::Image> decodeImage(std::span<const std::uint8_t> encoded,
                                        const ImageLimits& limits);

}  // namespace selvaro::modules
