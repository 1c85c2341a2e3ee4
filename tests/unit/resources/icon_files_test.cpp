// The committed icon files that scripts/make-icons generates: sizes, formats and the copies
// that must stay identical to each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.hpp"

namespace selvaro::test {
namespace {

// One number is enough for both sides, as the images are square; the path is relative to the
// source tree.
struct SizedPng {
  std::string path;
  std::uint32_t size;
};

// A failed ASSERT leaves only this helper, so a caller's loop goes on to the next file; the trace
// names the file at fault.
void expectSquareRgbaPng(const SizedPng& expected) {
  SCOPED_TRACE(expected.path);
  auto file = readFileBytes(sourcePath(expected.path));
  ASSERT_TRUE(file.has_value()) << file.error().message;
  auto png = decodePng(*file);
  ASSERT_TRUE(png.has_value()) << png.error().message;
  EXPECT_EQ(png->width, expected.size);
  EXPECT_EQ(png->height, expected.size);
  EXPECT_TRUE(png->isRgba8()) << "bit depth " << png->bitDepth << ", colour type "
                              << png->colorType;
}

// The icon group, in the order the executable lists it.
const std::vector<std::uint32_t> kGroupSizes = {32, 16, 24, 48, 64, 256};

// For 16 this gives src/resources/icons/group/16x16.png.
std::string groupFile(std::uint32_t size) {
  return "src/resources/icons/group/" + std::to_string(size) + "x" + std::to_string(size) + ".png";
}

TEST(IconFiles, GroupImagesAreSquareRgbaPngsOfTheirNamedSize) {
  for (auto size : kGroupSizes) expectSquareRgbaPng({groupFile(size), size});
}

TEST(IconFiles, PackagingAndHicolorPngsHaveTheirNamedSize) {
  // The @2x name stands for double pixel density, hence 2 * 128 = 256 pixels.
  const std::vector<SizedPng> files = {
      {"packaging/icons/32x32.png", 32},    {"packaging/icons/64x64.png", 64},
      {"packaging/icons/128x128.png", 128}, {"packaging/icons/128x128@2x.png", 256},
      {"packaging/icons/icon.png", 512},
  };
  for (const auto& file : files) expectSquareRgbaPng(file);
  for (std::uint32_t size : {16u, 24u, 32u, 48u, 64u, 128u, 256u}) {
    const auto dir = std::to_string(size) + "x" + std::to_string(size);
    expectSquareRgbaPng({"packaging/linux/hicolor/" + dir + "/apps/selvaro-desktop.png", size});
  }
}

TEST(IconFiles, ScalableHicolorIconIsTheLogo) {
  auto logo = readFileBytes(sourcePath("src/resources/logo.svg"));
  auto scalable =
      readFileBytes(sourcePath("packaging/linux/hicolor/scalable/apps/selvaro-desktop.svg"));
  // Both reads must have worked before the two results are dereferenced below.
  ASSERT_TRUE(logo && scalable);
  EXPECT_EQ(*scalable, *logo);
}

// ICONDIR: reserved 0, type 1, count; then 16-byte entries: width, height (0 means 256),
// colours, reserved, planes, bits per pixel, byte count, file offset.
TEST(IconFiles, IcoHoldsTheSixGroupImagesAsPngInGroupOrder) {
  auto ico = readFileBytes(sourcePath("src/resources/icons/selvaro.ico"));
  ASSERT_TRUE(ico.has_value()) << ico.error().message;
  // A view into ico, which has to stay alive while it is used.
  const std::span<const std::uint8_t> bytes = *ico;
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(le16(bytes, 0), 0);
  EXPECT_EQ(le16(bytes, 2), 1);
  ASSERT_EQ(le16(bytes, 4), kGroupSizes.size());
  // With six images that is 6 + 16 * 6 = 102 bytes, so every entry read in the loop lies inside
  // the file.
  ASSERT_GE(bytes.size(), 6 + 16 * kGroupSizes.size());
  for (std::size_t i = 0; i < kGroupSizes.size(); ++i) {
    const auto size = kGroupSizes[i];
    SCOPED_TRACE("entry " + std::to_string(i + 1) + ", " + std::to_string(size) + " px");
    // The second entry, i = 1, starts at 6 + 16 = 22.
    const std::size_t entry = 6 + 16 * i;
    EXPECT_EQ(bytes[entry], size == 256 ? 0 : size);
    EXPECT_EQ(bytes[entry + 1], size == 256 ? 0 : size);
    EXPECT_EQ(bytes[entry + 2], 0);
    EXPECT_EQ(le16(bytes, entry + 4), 1);
    EXPECT_EQ(le16(bytes, entry + 6), 32);
    const std::size_t length = le32(bytes, entry + 8);
    const std::size_t offset = le32(bytes, entry + 12);
    // Must hold before the iterators below are formed from the file's own numbers.
    ASSERT_LE(offset + length, bytes.size());
    auto png = readFileBytes(sourcePath(groupFile(size)));
    ASSERT_TRUE(png.has_value());
    // The entry has to be the whole PNG file byte for byte, not merely the same pixels.
    EXPECT_EQ(Bytes(bytes.begin() + offset, bytes.begin() + offset + length), *png);
  }
  auto packaged = readFileBytes(sourcePath("packaging/icons/icon.ico"));
  ASSERT_TRUE(packaged.has_value());
  EXPECT_EQ(*packaged, *ico) << "packaging/icons/icon.ico differs from the executable's icon";
}

// icns: "icns" and the big-endian total length, then elements of type, length and data that
// exactly fill the file.
TEST(IconFiles, IcnsIsAWellFormedIconFamilyUpTo512) {
  auto icns = readFileBytes(sourcePath("packaging/icons/icon.icns"));
  ASSERT_TRUE(icns.has_value()) << icns.error().message;
  const Bytes& bytes = *icns;
  // Does no bounds check: the caller makes sure that four bytes follow. Each byte is widened
  // first, as shifting a high byte by 24 in a plain int would reach the sign bit.
  auto be32 = [&](std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
  };
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "icns");
  EXPECT_EQ(be32(4), bytes.size());
  std::vector<std::string> types;
  std::size_t at = 8;
  // An element needs its 8 bytes of type and length, so a shorter remainder ends the loop and
  // shows up in the check after it.
  while (at + 8 <= bytes.size()) {
    const std::uint32_t length = be32(at + 4);
    // The length counts the element's own 8-byte header. Without this check a length of 0 would
    // keep the loop on the same spot forever.
    ASSERT_GE(length, 8u);
    types.emplace_back(bytes.begin() + at, bytes.begin() + at + 4);
    at += length;
  }
  // Fails both when the last element claims more than the file holds and when bytes are left over.
  EXPECT_EQ(at, bytes.size());
  // il32: 32 px, it32: 128 px, ic08: 256 px, ic09: 512 px.
  for (const char* type : {"il32", "it32", "ic08", "ic09"}) {
    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
  }
}

// Collects the keys of the [Desktop Entry] group. Spaces around '=' are kept as part of key and
// value, and a repeated key keeps its last value.
std::map<std::string, std::string> desktopEntry(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(text);
  std::string line;
  bool inEntry = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("[")) {
      // Any other group header switches collecting off, so its keys cannot replace those of the
      // main entry.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    // Splits at the first '=', so a value may contain more of them.
    const auto equals = line.find('=');
    if (inEntry && equals != std::string::npos && !line.starts_with("#")) {
      keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return keys;
}

// The desktop entry as the build fills it in: the Icon key names the hicolor files, and
// StartupWMClass the window class the GTK platform gives its windows (the entry's own name).
TEST(DesktopFile, LaunchesSelvaroDesktopWithItsIconAndWindowClass) {
  // Used as it stands, without sourcePath, unlike the committed files above.
  auto file = readFileBytes(SELVARO_DESKTOP_FILE);
  ASSERT_TRUE(file.has_value()) << file.error().message;
  const auto keys = desktopEntry(std::string(file->begin(), file->end()));
  const std::map<std::string, std::string> expected = {
      {"Type", "Application"},           {"Name", "Selvaro"},
      {"Exec", "selvaro-desktop"},       {"Icon", SELVARO_DESKTOP_ENTRY},
      {"Categories", "Office;Finance;"}, {"StartupWMClass", SELVARO_DESKTOP_ENTRY},
  };
  // Keys beyond these are allowed; only a missing or different one fails.
  for (const auto& [key, value] : expected) {
    auto found = keys.find(key);
    ASSERT_NE(found, keys.end()) << key;
    EXPECT_EQ(found->second, value) << key;
  }
  // at() below would throw on a missing key.
  ASSERT_TRUE(keys.contains("Comment"));
  EXPECT_FALSE(keys.at("Comment").empty());
}

}  // namespace
}  // namespace selvaro::test
