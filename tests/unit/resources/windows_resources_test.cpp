// The compiled Windows resource script (windres output): icon group, version information and
// manifest, read back from the .res file the build produced.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "app/build_config.hpp"
#include "res_file.hpp"
#include "resources/default_icon.hpp"
#include "test_files.hpp"

#ifndef SELVARO_RES_FILE
#error "SELVARO_RES_FILE must name the compiled resource file"
#endif

namespace selvaro::test {
namespace {

constexpr std::uint16_t kRtIcon = 3;
constexpr std::uint16_t kRtGroupIcon = 14;
constexpr std::uint16_t kRtVersion = 16;
constexpr std::uint16_t kRtManifest = 24;
constexpr std::uint16_t kEnglishUnitedStates = 1033;

// The resource file is read and parsed once for the whole suite. The tests only read entries_, so
// a pointer from find stays valid until the last of them ends.
class WindowsResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto file = readFileBytes(SELVARO_RES_FILE);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    auto parsed = parseResFile(*file);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    // Each entry owns its bytes, so the entries outlive the file buffer, which goes away when this
    // function returns.
    entries_ = std::move(*parsed);
  }

  static const ResourceEntry* find(std::uint16_t type, std::uint16_t name) {
    for (const auto& entry : entries_) {
      // An entry with a text id has an empty number, which compares unequal to any value, so such
      // entries are passed over without a separate check. The first match wins; the test below is
      // what rules out duplicates.
      if (entry.type.number == type && entry.name.number == name) return &entry;
    }
    return nullptr;
  }

  static inline std::vector<ResourceEntry> entries_;
};

TEST_F(WindowsResources, HoldsExactlyTheIconsGroupVersionAndManifestInUsEnglish) {
  ASSERT_FALSE(entries_.empty());
  // A 32-bit .res file opens with an empty entry of type 0 and name 0.
  const auto& marker = entries_.front();
  // An empty optional is not equal to 0, so a marker with a text id fails here too.
  EXPECT_EQ(marker.type.number, 0);
  EXPECT_EQ(marker.name.number, 0);
  EXPECT_TRUE(marker.data.empty());

  std::set<std::pair<std::uint16_t, std::uint16_t>> found;
  // Starts at 1 because the marker has been checked above and is not part of the expected set.
  for (std::size_t i = 1; i < entries_.size(); ++i) {
    const auto& entry = entries_[i];
    // Fatal, because the lines below dereference both numbers.
    ASSERT_TRUE(entry.type.number && entry.name.number) << "resource " << i << " has a text id";
    EXPECT_EQ(entry.language, kEnglishUnitedStates)
        << "type " << *entry.type.number << ", name " << *entry.name.number;
    // The set would silently swallow a repeated type and name, and the final comparison would then
    // pass; the result of emplace is what reveals it.
    EXPECT_TRUE(found.emplace(*entry.type.number, *entry.name.number).second) << "duplicate";
  }
  const std::set<std::pair<std::uint16_t, std::uint16_t>> expected = {
      {kRtIcon, 1}, {kRtIcon, 2},          {kRtIcon, 3},    {kRtIcon, 4},     {kRtIcon, 5},
      {kRtIcon, 6}, {kRtGroupIcon, 32512}, {kRtVersion, 1}, {kRtManifest, 1},
  };
  // Comparing whole sets catches a resource that is absent as well as one too many.
  EXPECT_EQ(found, expected);
}

// GRPICONDIR: reserved 0, type 1, count; then 14-byte entries: width, height (0 means 256),
// colours, reserved, planes, bits per pixel, byte count, RT_ICON id.
TEST_F(WindowsResources, IconGroupListsSixPngImagesInOrder32_16_24_48_64_256) {
  const auto* group = find(kRtGroupIcon, 32512);
  ASSERT_NE(group, nullptr);
  const std::span<const std::uint8_t> data = group->data;
  // le16 and le32 check no bounds, so the six header bytes must be known to exist before they are
  // read.
  ASSERT_GE(data.size(), 6u);
  EXPECT_EQ(le16(data, 0), 0);
  EXPECT_EQ(le16(data, 2), 1);
  const std::vector<std::uint32_t> sizes = {32, 16, 24, 48, 64, 256};
  ASSERT_EQ(le16(data, 4), sizes.size());
  // Six entries make 6 + 14 * 6 = 90 bytes. This exact size also keeps all the entry reads in the
  // loop within the data.
  ASSERT_EQ(data.size(), 6 + 14 * sizes.size());

  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto size = sizes[i];
    SCOPED_TRACE("entry " + std::to_string(i + 1) + ", " + std::to_string(size) + " px");
    // The third entry, i = 2, starts at 6 + 28 = 34.
    const std::size_t entry = 6 + 14 * i;
    // Width and height are one byte each, which cannot hold 256, so that size is stored as 0.
    EXPECT_EQ(data[entry], size == 256 ? 0 : size);
    EXPECT_EQ(data[entry + 1], size == 256 ? 0 : size);
    EXPECT_EQ(data[entry + 2], 0) << "colour count";
    EXPECT_EQ(le16(data, entry + 4), 1) << "planes";
    EXPECT_EQ(le16(data, entry + 6), 32) << "bits per pixel";
    // The id comes from the group entry rather than from i, so this follows the link a reader of
    // the icon group follows.
    const auto* icon = find(kRtIcon, le16(data, entry + 12));
    ASSERT_NE(icon, nullptr) << "RT_ICON " << le16(data, entry + 12);
    EXPECT_EQ(le32(data, entry + 8), icon->data.size()) << "byte count";

    auto png = decodePng(icon->data);
    ASSERT_TRUE(png.has_value()) << png.error().message;
    // The group's size bytes and the PNG's own header are separate records of the same size, so
    // both are checked.
    EXPECT_EQ(png->width, size);
    EXPECT_EQ(png->height, size);
    EXPECT_TRUE(png->isRgba8());
    const auto name = std::to_string(size) + "x" + std::to_string(size) + ".png";
    auto source = readFileBytes(sourcePath("src/resources/icons/group/" + name));
    ASSERT_TRUE(source.has_value());
    // Equal bytes show that the image was embedded as it stands, without being encoded again.
    EXPECT_EQ(icon->data, *source) << "differs from the committed " << name;
  }
}

TEST_F(WindowsResources, FirstIconIsTheDefaultWindowIcon) {
  const auto* group = find(kRtGroupIcon, 32512);
  ASSERT_NE(group, nullptr);
  ASSERT_GE(group->data.size(), 6u + 14u);
  // The first entry follows the six header bytes and holds its icon id at offset 12, so the id is
  // at byte 18. Position in the group decides which icon is first, not the lowest id.
  const auto* first = find(kRtIcon, le16(group->data, 6 + 12));
  ASSERT_NE(first, nullptr);
  auto png = decodePng(first->data);
  ASSERT_TRUE(png.has_value()) << png.error().message;
  const auto icon = resources::defaultWindowIcon();
  EXPECT_EQ(png->width, icon.width);
  EXPECT_EQ(png->height, icon.height);
  // Compares decoded pixels, so the two may come from differently compressed files; a difference
  // in length also gives false.
  EXPECT_TRUE(std::ranges::equal(png->pixels, icon.rgba));
}

TEST_F(WindowsResources, VersionResourceCarriesFixedInfoAndExactlySixStrings) {
  const auto* version = find(kRtVersion, 1);
  ASSERT_NE(version, nullptr);
  auto root = parseVersionResource(version->data);
  ASSERT_TRUE(root.has_value()) << root.error().message;
  EXPECT_EQ(root->key, u"VS_VERSION_INFO");

  // VS_FIXEDFILEINFO, thirteen 32-bit fields.
  ASSERT_EQ(root->value.size(), 52u);
  // A view into root's value, so root has to stay alive and unchanged while it is read.
  const std::span<const std::uint8_t> fixed = root->value;
  const std::vector<std::pair<const char*, std::uint32_t>> fields = {
      {"signature", 0xFEEF04BD},
      {"structure version", 0x00010000},
      {"file version MS", 0x00010000},
      {"file version LS", 0},
      {"product version MS", 0x00010000},
      {"product version LS", 0},
      {"flags mask", 0x3F},
      {"flags", 0},
      {"OS", 0x40004},
      {"file type", 1},
      {"file subtype", 0},
      {"date MS", 0},
      {"date LS", 0},
  };
  // Field i lies at byte 4 * i; the OS field, i = 8, is read from bytes 32 to 35. In the version
  // fields the high half comes first in the number, so 0x00010000 with a low part of 0 is 1.0.0.0.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(le32(fixed, 4 * i), fields[i].second) << fields[i].first;
  }

  // With exactly two children, the two looked up by key below account for all of them.
  ASSERT_EQ(root->children.size(), 2u);
  const auto* stringInfo = root->child(u"StringFileInfo");
  ASSERT_NE(stringInfo, nullptr);
  ASSERT_EQ(stringInfo->children.size(), 1u);
  const auto& table = stringInfo->children.front();
  // The key is the language and code page in hexadecimal, 0000 and 04b0. It has to name the same
  // pair as the Translation value further down, which is how a reader finds this table.
  EXPECT_EQ(table.key, u"000004b0");

  std::map<std::string, std::string> strings;
  for (const auto& entry : table.children) {
    EXPECT_EQ(entry.type, 1) << toUtf8(entry.key) << " is not text";
    // The map keeps only the first of two equal keys, so a duplicate has to be caught at
    // insertion.
    EXPECT_TRUE(strings.emplace(toUtf8(entry.key), toUtf8(entry.text())).second)
        << "duplicate " << toUtf8(entry.key);
  }
  const std::map<std::string, std::string> expected = {
      {"FileDescription", "Selvaro"},
      {"FileVersion", "1.0.0"},
      {"ProductName", "Selvaro"},
      {"ProductVersion", "1.0.0"},
      {"CompanyName", app::build::kCompany},
      {"LegalCopyright", app::build::kCopyright},
  };
  EXPECT_EQ(strings, expected);

  const auto* varInfo = root->child(u"VarFileInfo");
  ASSERT_NE(varInfo, nullptr);
  ASSERT_EQ(varInfo->children.size(), 1u);
  const auto& translation = varInfo->children.front();
  EXPECT_EQ(translation.key, u"Translation");
  EXPECT_EQ(translation.type, 0);
  // Language 0x0000, code page 0x04B0 (1200, UTF-16).
  EXPECT_EQ(translation.value, (Bytes{0x00, 0x00, 0xB0, 0x04}));
}

TEST_F(WindowsResources, ManifestOnlyDependsOnCommonControlsVersion6) {
  const auto* manifest = find(kRtManifest, 1);
  ASSERT_NE(manifest, nullptr);
  auto source = readFileBytes(sourcePath("src/resources/selvaro.manifest"));
  ASSERT_TRUE(source.has_value());
  EXPECT_EQ(manifest->data, *source);

  // Built from a pair of iterators, so the text has the full length of the data and needs no
  // terminating null.
  const std::string text(manifest->data.begin(), manifest->data.end());
  for (const char* attribute : {R"(type="win32")", R"(name="Microsoft.Windows.Common-Controls")",
                                R"(version="6.0.0.0")", R"(processorArchitecture="*")",
                                R"(publicKeyToken="6595b64144ccf1df")", R"(language="*")"}) {
    EXPECT_NE(text.find(attribute), std::string::npos) << attribute;
  }
  // The program runs with its user's rights; the shell sets DPI awareness at run time.
  for (const char* absent : {"dpiAware", "dpiAwareness", "supportedOS", "compatibility",
                             "requestedExecutionLevel", "trustInfo"}) {
    // The search covers the whole text, comments included, so the manifest cannot even mention
    // these words. It is also case-sensitive.
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
  // When the first and the last occurrence are at the same position, there is no second one.
  EXPECT_EQ(text.find("<dependency>"), text.rfind("<dependency>")) << "one dependency only";
  EXPECT_EQ(text.find("<assemblyIdentity"), text.rfind("<assemblyIdentity"));
}

}  // namespace
}  // namespace selvaro::test
