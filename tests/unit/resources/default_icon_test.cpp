// The compiled-in window icon against the icon group's first image, decoded here independently
// of the build-time converter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "resources/default_icon.hpp"
#include "test_files.hpp"

namespace selvaro::test {
namespace {

DecodedPng decodeGroupImage(const std::string& name) {
  auto file = readFileBytes(sourcePath("src/resources/icons/group/" + name));
  EXPECT_TRUE(file.has_value()) << file.error().message;
  if (!file) return {};
  auto png = decodePng(*file);
  EXPECT_TRUE(png.has_value()) << name << ": " << png.error().message;
  return png.value_or(DecodedPng{});
}

TEST(DefaultWindowIcon, IsThirtyTwoSquareStraightRgbaInFourThousandNinetySixBytes) {
  const auto icon = resources::defaultWindowIcon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  EXPECT_EQ(icon.rgba.size(), 4096u);
}

TEST(DefaultWindowIcon, EqualsTheIconGroupsFirstImagePixelForPixel) {
  const auto png = decodeGroupImage("32x32.png");
  ASSERT_EQ(png.width, 32u);
  ASSERT_EQ(png.height, 32u);
  ASSERT_TRUE(png.isRgba8()) << "bit depth " << png.bitDepth << ", colour type " << png.colorType;
  ASSERT_EQ(png.pixels.size(), 4096u);

  const auto icon = resources::defaultWindowIcon();
  ASSERT_EQ(icon.rgba.size(), png.pixels.size());
  const auto [ours, theirs] = std::ranges::mismatch(icon.rgba, png.pixels);
  if (ours != icon.rgba.end()) {
    const auto at = static_cast<std::size_t>(ours - icon.rgba.begin());
    FAIL() << "first difference at byte " << at << " (pixel " << at / 4 << ", channel " << at % 4
           << "): compiled in " << int{*ours} << ", file " << int{*theirs};
  }
}

// Premultiplied pixels never have a colour channel above their alpha; the faint pixels of the
// tile's anti-aliased rim keep the tile's bright blue when the alpha is straight.
TEST(DefaultWindowIcon, AlphaIsStraightNotPremultiplied) {
  const auto rgba = resources::defaultWindowIcon().rgba;
  std::size_t translucent = 0;
  std::size_t brighterThanAlpha = 0;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const auto alpha = rgba[i + 3];
    if (alpha == 0 || alpha == 255) continue;
    ++translucent;
    if (std::max({rgba[i], rgba[i + 1], rgba[i + 2]}) > alpha) ++brighterThanAlpha;
  }
  ASSERT_GT(translucent, 0u) << "the rounded tile should have an anti-aliased rim";
  EXPECT_GT(brighterThanAlpha, 0u) << "every translucent pixel looks premultiplied";
  // A flattened background would make the corner outside the rounded tile opaque.
  EXPECT_EQ(rgba[3], 0) << "top-left corner";
  EXPECT_EQ(rgba[(16 * 32 + 16) * 4 + 3], 255) << "centre";
}

}  // namespace
}  // namespace selvaro::test
