// Decoding PNG and ICO bytes into straight RGBA, and refusing what is malformed or too large
// before allocating for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <string>

#include "modules/image_decode.hpp"
#include "unit/image_module/image_bytes.hpp"

namespace selvaro::modules::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Folds both outcomes into one string, so a single EXPECT_EQ can check either: "3x2" for an image
// of that size, "error: " and the message for a refusal.
std::string describe(const shell::Result<shell::Image>& image) {
  if (!image) return "error: " + image.error().message;
  return std::to_string(image->width) + "x" + std::to_string(image->height);
}

// One input and the exact pixels it must give. `rgba` lists rows top first, four bytes a pixel, so
// it must hold width x height x 4 bytes.
struct DecodeCase {
  std::string name;
  Bytes encoded;
  ImageSize size;
  Bytes rgba;
};

// A 2x2 icon bitmap: the info header, the colour rows bottom-up as BGRA, then the AND mask
// rows bottom-up, 4 bytes each, the first pixel in the top bit.
Bytes iconBitmap2x2(std::uint8_t alpha) {
  // The height field at offset 8 says 4 for a bitmap 2 pixels high, because an icon's height
  // counts the colour rows and the mask rows together. Other tests patch this header by offset:
  // header size at 0, width at 4, height at 8, bits per pixel at 14.
  Bytes b = {40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0,
             0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0};
  b.insert(b.end(), {255, 0, 0, alpha, 255, 255, 255, alpha});  // bottom: blue, white
  b.insert(b.end(), {0, 0, 255, alpha, 0, 255, 0, alpha});      // top: red, green
  // A set mask bit means transparent. 0x40 is 01000000, the second pixel of its row, and 0x80 is
  // the first. Each mask row is padded to 4 bytes although two pixels need only two bits.
  b.insert(b.end(), {0x40, 0, 0, 0, 0x80, 0, 0, 0});  // bottom: white masked; top: red masked
  return b;
}

Bytes singlePixelPng(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return encodePng({1, 1, PNG_COLOR_TYPE_RGB, 8, {r, g, b}});
}

Bytes solidRgbPng(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
  // Braces around `width` widen it to std::size_t first, so the product is not worked out in 32
  // bits.
  return encodePng(
      {width, height, PNG_COLOR_TYPE_RGB, 8, Bytes(std::size_t{width} * height * 3, value)});
}

TEST(ImageDecode, DecodesPngColourTypesAndIconEntriesToStraightRgba) {
  // Partly transparent pixels such as 10, 20, 30 with alpha 40 must come back unchanged.
  // Premultiplied output would have scaled their colours down and failed the comparison.
  const Bytes rgba2x2 = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40};
  Bytes rgba3x3;
  // Red carries the pixel's index, 0 to 8, so a pixel put in the wrong place by the interlace
  // passes shows up in the comparison.
  for (std::uint8_t i = 0; i < 9; ++i) rgba3x3.insert(rgba3x3.end(), {i, 100, 200, 255});

  // The packed samples unfold by hand. The palette byte 0x01 holds the 4-bit indices 0 and 1;
  // entry 0 takes alpha 128 from the one-byte tRNS, and entry 1, past its end, stays opaque. The
  // grey bits 1, 0, 1 become 255, 0, 255, and the padding bits after them are ignored. For icon
  // bitmaps the expected rows start with red and green, the row stored last.
  const std::vector<DecodeCase> cases = {
      {"RGBA", encodePng({2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba2x2}), {2, 2}, rgba2x2},
      {"RGB gets opaque alpha",
       encodePng({2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}}),
       {2, 1},
       {1, 2, 3, 255, 4, 5, 6, 255}},
      {"4-bit palette with a shorter tRNS",
       encodePng(PngPlan(2, 1, PNG_COLOR_TYPE_PALETTE, 4, {0x01})
                     .withPalette({200, 100, 50, 7, 8, 9}, {128})),
       {2, 1},
       {200, 100, 50, 128, 7, 8, 9, 255}},
      {"grey with alpha",
       encodePng({2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {50, 200, 255, 0}}),
       {2, 1},
       {50, 50, 50, 200, 255, 255, 255, 0}},
      {"1-bit grey",
       encodePng({3, 1, PNG_COLOR_TYPE_GRAY, 1, {0b10100000}}),
       {3, 1},
       {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"16-bit RGBA comes down to 8 bits",
       encodePng({1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {0xFF, 0xFF, 0, 0, 0x80, 0x80, 0x40, 0x40}}),
       {1, 1},
       {0xFF, 0, 0x80, 0x40}},
      {"Adam7 interlaced",
       encodePng(PngPlan(3, 3, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba3x3).interlaced()),
       {3, 3},
       rgba3x3},
      {"ICO takes its largest entry, wherever it is listed",
       icoOf({singlePixelPng(1, 1, 1), solidRgbPng(3, 2, 9), singlePixelPng(2, 2, 2)}),
       {3, 2},
       Bytes{9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255}},
      {"ICO bitmap with alpha ignores its mask",
       icoOf({iconBitmap2x2(200)}),
       {2, 2},
       {255, 0, 0, 200, 0, 255, 0, 200, 0, 0, 255, 200, 255, 255, 255, 200}},
      {"ICO bitmap without alpha takes its shape from the mask",
       icoOf({iconBitmap2x2(0)}),
       {2, 2},
       {255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = decodeImage(c.encoded, ImageLimits{});
    // Leaves the whole test at the first case that fails, since the lines below dereference the
    // result; the trace above names that case.
    ASSERT_TRUE(image) << describe(image);
    EXPECT_EQ(image->width, c.size.width);
    EXPECT_EQ(image->height, c.size.height);
    EXPECT_EQ(image->rgba, c.rgba);
  }
}

// The bitmap is listed first and is the larger of the two, 2x2 against 1x1, so neither order nor
// size can make the PNG win. It wins because an 8-bit bitmap is passed over rather than ending the
// decode with an error.
TEST(ImageDecode, AnIcoSkipsBitmapsItCannotDecodeForOnesItCan) {
  Bytes eightBit = iconBitmap2x2(0);
  eightBit[14] = 8;  // bits per pixel
  const auto image = decodeImage(icoOf({eightBit, singlePixelPng(4, 5, 6)}), ImageLimits{});
  ASSERT_TRUE(image) << describe(image);
  EXPECT_EQ(image->rgba, (Bytes{4, 5, 6, 255}));
}

// Checks the icon against a separately stored PNG of the same picture, byte for byte, so the entry
// chosen must be the 256x256 one and must decode to identical pixels.
TEST(ImageDecode, TheCommittedIconGivesItsLargestImage) {
  const auto ico = decodeImage(readFile(sourcePath("src/resources/icons/selvaro.ico")), {});
  const auto png = decodeImage(readFile(sourcePath("src/resources/icons/group/256x256.png")), {});
  ASSERT_TRUE(ico) << describe(ico);
  ASSERT_TRUE(png) << describe(png);
  EXPECT_EQ(ico->width, 256u);
  EXPECT_EQ(ico->height, 256u);
  EXPECT_EQ(ico->rgba, png->rgba);
  // Without this, two images of nothing but zero bytes would also pass the comparison above.
  EXPECT_TRUE(std::any_of(ico->rgba.begin(), ico->rgba.end(), [](auto b) { return b != 0; }));
}

// Replaces four little-endian bytes.
Bytes patched32(Bytes bytes, std::size_t at, std::uint32_t value) {
  // Works on its own copy, so one good file can be the base of many broken ones. The low byte goes
  // first: 3 at offset 8 writes 3, 0, 0, 0. The caller must keep at + 3 inside the data.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

struct ErrorCase {
  std::string name;
  Bytes encoded;
  std::string error;  // exact, or the start when it ends in "…"
};

TEST(ImageDecode, RefusesWhatIsNotAnImageItCanDecodeOrIsTooLarge) {
  Bytes noise(4 * 32 * 32);
  // Cutting to 8 bits makes the values wrap: 0, 131, 6, 137 and so on. As 131 is odd, all 256 byte
  // values occur before the pattern repeats.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 131);
  const Bytes png = encodePng({32, 32, PNG_COLOR_TYPE_RGB_ALPHA, 8, noise});
  Bytes badCrc = png;
  const auto idat =
      std::search(badCrc.begin(), badCrc.end(), std::begin("IDAT"), std::begin("IDAT") + 4);
  // Counted from the chunk type, which takes 4 bytes, offset 10 is the seventh byte of the chunk's
  // data. The stored CRC stays as it was and no longer matches.
  idat[10] ^= 0xFF;
  Bytes zeroWidth = pngHeaderOnly(1, 5);
  // The width is big-endian in bytes 16 to 19, after the signature, the chunk length and the chunk
  // type, so clearing byte 19 turns 1 into 0. It is patched in afterwards because libpng refuses
  // to write a zero width.
  zeroWidth[19] = 0;
  // A tEXt chunk claiming 2 GiB right after IHDR.
  Bytes hugeChunk = pngHeaderOnly(1, 1);  // signature and IHDR: 33 bytes
  // 0x7FFFFFF0 is still within the chunk lengths PNG allows, but only three bytes of data follow.
  hugeChunk.insert(hugeChunk.end(), {0x7F, 0xFF, 0xFF, 0xF0, 't', 'E', 'X', 't', 0, 0, 0});

  const Bytes bitmap = iconBitmap2x2(0);  // 64 bytes: header 40, colours 16, mask 8
  // Height is a signed field, and the expected message prints it as stored, -4. An odd height such
  // as 3 cannot be split evenly into colour rows and mask rows.
  Bytes negativeHeight = patched32(bitmap, 8, static_cast<std::uint32_t>(-4));
  Bytes oddHeight = patched32(bitmap, 8, 3);
  Bytes wide = patched32(bitmap, 4, 0x7FFFFFFF);
  // With this header size the bytes needed are 4294967295 + 16 + 8 = 4294967319. In 32 bits that
  // sum would wrap to 23 and seem to fit in the 64 bytes present, so the expected message also
  // proves the wider arithmetic.
  Bytes hugeHeader = patched32(bitmap, 0, 0xFFFFFFFF);
  // Drops one of the two mask rows, leaving 60 of the 64 bytes.
  Bytes noMask(bitmap.begin(), bitmap.end() - 4);
  Bytes eightBit = bitmap;
  eightBit[14] = 8;
  // With one entry the PNG starts at 6 + 16 = 22, which is why the expected messages give its
  // length as ico.size() - 22.
  const Bytes ico = icoOf({singlePixelPng(1, 2, 3)});  // entry: length at 14, offset at 18

  // Messages number ICO entries from 1. A directory of 2 entries needs 6 + 2 x 16 = 38 bytes. A
  // 16384x16384 image is within the side limit, yet takes 16384 x 16384 x 4 = 1073741824 bytes, so
  // the byte limit has to catch it. Header-only PNGs show that the size is judged without any
  // pixel data being there.
  const std::vector<ErrorCase> cases = {
      {"empty", {}, "the image data is empty"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "unknown image format; expected PNG or ICO"},
      {"JPEG",
       {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10},
       "unsupported image format JPEG; expected PNG or ICO"},
      {"GIF", {'G', 'I', 'F', '8', '9', 'a'}, "unsupported image format GIF; expected PNG or ICO"},
      {"a bare BMP", {'B', 'M', 0, 0}, "unsupported image format BMP; expected PNG or ICO"},
      {"PNG signature only", Bytes(png.begin(), png.begin() + 8),
       "malformed PNG: it does not start with an IHDR chunk"},
      {"PNG cut in its pixel data", Bytes(png.begin(), png.begin() + png.size() / 2),
       "malformed PNG: …"},
      {"PNG with a damaged IDAT", badCrc, "malformed PNG: …"},
      {"PNG with a chunk longer than the file", hugeChunk, "malformed PNG: …"},
      {"PNG of zero width", zeroWidth,
       "the image is 0x5 pixels; width and height must be at least 1"},
      {"PNG wider than any side we take", pngHeaderOnly(100000, 1),
       "the image is 100000x1 pixels; at most 16384 pixels a side are accepted"},
      {"PNG of more pixels than we take", pngHeaderOnly(16384, 16384),
       "the image is 16384x16384 pixels, 1073741824 bytes as RGBA; at most 67108864 bytes are "
       "accepted"},
      {"ICO cut in its header", {0, 0, 1, 0, 1}, "malformed ICO: the header is cut short"},
      {"ICO without entries", {0, 0, 1, 0, 0, 0}, "malformed ICO: it holds no images"},
      {"ICO directory longer than the file",
       {0, 0, 1, 0, 2, 0, 1, 2, 3},
       "malformed ICO: a directory of 2 entries needs 38 bytes, the data has 9"},
      {"ICO entry past the end", patched32(ico, 18, 0xFFFFFFF0),
       "malformed ICO: entry 1 (" + std::to_string(ico.size() - 22) +
           " bytes at 4294967280) lies outside the image data after the directory"},
      {"ICO entry longer than the file", patched32(ico, 14, 0xFFFFFFFF),
       "malformed ICO: entry 1 (4294967295 bytes at 22) lies outside the image data after the "
       "directory"},
      {"ICO entry over its own directory", patched32(ico, 18, 0),
       "malformed ICO: entry 1 (" + std::to_string(ico.size() - 22) +
           " bytes at 0) lies outside the image data after the directory"},
      {"ICO entry of junk", icoOf({Bytes(10, 7)}),
       "malformed ICO: entry 1 is neither a PNG nor a bitmap"},
      {"ICO with only an 8-bit bitmap", icoOf({eightBit}),
       "the ICO holds no PNG or 32-bit image (entry 1 is a 8-bit bitmap)"},
      {"ICO bitmap with a negative height", icoOf({negativeHeight}),
       "malformed ICO: entry 1: the bitmap size 2x-4 is not an icon's"},
      {"ICO bitmap with an odd height", icoOf({oddHeight}),
       "malformed ICO: entry 1: the bitmap size 2x3 is not an icon's"},
      {"ICO bitmap wider than any side we take", icoOf({wide}),
       "the image is 2147483647x2 pixels; at most 16384 pixels a side are accepted"},
      {"ICO bitmap without its mask", icoOf({noMask}),
       "malformed ICO: entry 1: the bitmap of 2x2 pixels and its mask need 64 bytes, the entry has "
       "60"},
      {"ICO bitmap whose header claims 4 GiB", icoOf({hugeHeader}),
       "malformed ICO: entry 1: the bitmap of 2x2 pixels and its mask need 4294967319 bytes, the "
       "entry has 64"},
      {"ICO whose PNG is a dimension bomb", icoOf({pngHeaderOnly(20000, 20000)}),
       "the image is 20000x20000 pixels; at most 16384 pixels a side are accepted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = decodeImage(c.encoded, ImageLimits{});
    ASSERT_FALSE(image) << describe(image);
    // The ellipsis is three bytes in UTF-8, hence the 3 cut off to get the prefix. The size check
    // then asks for at least one more byte after that prefix.
    if (c.error.ends_with("…")) {
      EXPECT_THAT(image.error().message, StartsWith(c.error.substr(0, c.error.size() - 3)));
      EXPECT_GT(image.error().message.size(), c.error.size() - 3) << "the reason is given";
    } else {
      EXPECT_EQ(image.error().message, c.error);
    }
  }
}

// A 4x2 image takes 4 x 2 x 4 = 32 bytes, so the first call sits exactly on both limits and must
// pass: limits are inclusive. Each refusal after it lowers one limit by one and leaves the others
// at their defaults.
TEST(ImageDecode, TheLimitsGivenAreTheOnesApplied) {
  const Bytes png = solidRgbPng(4, 2, 1);
  EXPECT_TRUE(decodeImage(png, ImageLimits{.maxSide = 4, .maxPixelBytes = 32}));
  EXPECT_EQ(describe(decodeImage(png, ImageLimits{.maxSide = 3})),
            "error: the image is 4x2 pixels; at most 3 pixels a side are accepted");
  EXPECT_EQ(describe(decodeImage(png, ImageLimits{.maxPixelBytes = 31})),
            "error: the image is 4x2 pixels, 32 bytes as RGBA; at most 31 bytes are accepted");
  EXPECT_EQ(describe(decodeImage(png, ImageLimits{.maxEncodedBytes = png.size() - 1})),
            "error: the image data is " + std::to_string(png.size()) + " bytes; at most " +
                std::to_string(png.size() - 1) + " are accepted");
  // The side limit holds for a bitmap inside an ICO as well, not just for PNGs.
  EXPECT_EQ(describe(decodeImage(icoOf({iconBitmap2x2(0)}), ImageLimits{.maxSide = 1})),
            "error: the image is 2x2 pixels; at most 1 pixels a side are accepted");
}

// 3 x 2 x 4 is 24, and one byte less is refused. An empty buffer does match 0 x 0 x 4, so a zero
// size needs its own check. For 65536x65536 the pixel count is 2^32, which wraps to 0 in 32 bits
// and would match an empty buffer too, so the side limit has to come first.
TEST(ImageFromRgba, TakesExactlyWidthTimesHeightTimesFourBytes) {
  EXPECT_EQ(describe(imageFromRgba(Bytes(24), {3, 2}, {})), "3x2");
  EXPECT_EQ(describe(imageFromRgba(Bytes(23), {3, 2}, {})),
            "error: rgba holds 23 bytes; a 3x2 pixels image needs 24 (width x height x 4)");
  EXPECT_EQ(describe(imageFromRgba({}, {0, 0}, {})),
            "error: the image is 0x0 pixels; width and height must be at least 1");
  // The size is refused before the bytes are even looked at.
  EXPECT_THAT(describe(imageFromRgba({}, {65536, 65536}, {})), HasSubstr("at most 16384"));
}

}  // namespace
}  // namespace selvaro::modules::testing
