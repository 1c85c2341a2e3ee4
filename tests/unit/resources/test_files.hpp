#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace selvaro::test {

using Bytes = std::vector<std::uint8_t>;

// A path inside the source tree, for the committed artwork and packaging files.
std::filesystem::path sourcePath(const std::string& relative);

shell::Result<Bytes> readFileBytes(const std::filesystem::path& path);

// A PNG decoded without any transform, so the pixels are exactly the bytes the file stores.
struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
  int colorType = 0;
  bool interlaced = false;
  Bytes pixels;  // rows top first, no padding

  bool isRgba8() const;
};

shell::Result<DecodedPng> decodePng(std::span<const std::uint8_t> file);

// Little-endian readers over a byte span; the caller checks the bounds.
std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at);

}  // namespace selvaro::test
