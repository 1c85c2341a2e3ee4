/*
 * Reads a compiled Windows resource file into entries, and the data of a version resource into a
 * tree of blocks. Both parsers move an offset over a span, check each length before using it and
 * return a failure for malformed input. An entry's data can be handed to parseVersionResource,
 * where readBlock calls itself for nested blocks; child and text then look things up in the tree,
 * and toUtf8 makes names and values printable.
 */
#include "res_file.hpp"

#include <unicode/ustring.h>

namespace selvaro::test {
namespace {

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
constexpr std::size_t align4(std::size_t at) {
  return (at + 3) & ~std::size_t{3};
}

// Reads a null-terminated UTF-16 string at `at` inside `bytes`, moving `at` past the null.
shell::Result<std::u16string> readText(std::span<const std::uint8_t> bytes, std::size_t& at) {
  std::u16string text;
  for (;;) {
    if (at + 2 > bytes.size()) return shell::fail("unterminated UTF-16 string");
    const char16_t c = le16(bytes, at);
    at += 2;
    if (c == 0) return text;
    text.push_back(c);
  }
}

// 0xFFFF announces a number in the next two bytes. Otherwise the unit just looked at is the first
// character of a name, which is why `at` has not moved yet.
shell::Result<ResourceId> readId(std::span<const std::uint8_t> header, std::size_t& at) {
  if (at + 2 > header.size()) return shell::fail("resource header too short for its id");
  if (le16(header, at) == 0xFFFF) {
    if (at + 4 > header.size()) return shell::fail("resource header too short for its id");
    ResourceId id{le16(header, at + 2), {}};
    at += 4;
    return id;
  }
  auto name = readText(header, at);
  if (!name) return std::unexpected(name.error());
  return ResourceId{std::nullopt, *name};
}

// wLength, wValueLength, wType, szKey, padding, value, padding, children.
shell::Result<VersionBlock> readBlock(std::span<const std::uint8_t> data, std::size_t start,
                                      std::size_t& length) {
  if (start + 6 > data.size()) return shell::fail("version block header past the end");
  length = le16(data, start);
  const std::size_t valueLength = le16(data, start + 2);
  VersionBlock block;
  block.type = le16(data, start + 4);
  const std::size_t end = start + length;
  // The minimum of 6 also guarantees that every child moves the parent's loop forward.
  if (length < 6 || end > data.size()) return shell::fail("version block length out of range");
  // Cut at the end only, so offsets still count from the start of the resource, which the padding
  // is relative to, and a child cannot reach past its parent.
  const auto inside = data.first(end);
  std::size_t at = start + 6;
  auto key = readText(inside, at);
  if (!key) return std::unexpected(key.error());
  block.key = *key;
  at = align4(at);
  // For type 1 the length counts UTF-16 units, so 8 means 16 bytes; otherwise it counts bytes.
  const std::size_t valueBytes = block.type == 1 ? valueLength * 2 : valueLength;
  if (at + valueBytes > end) return shell::fail("version block value past its end");
  block.value.assign(data.begin() + at, data.begin() + at + valueBytes);
  at = align4(at + valueBytes);
  while (at < end) {
    std::size_t childLength = 0;
    auto child = readBlock(inside, at, childLength);
    if (!child) return child;
    block.children.push_back(std::move(*child));
    // Padding may carry this beyond `end` after the last child, hence the `<` in the loop.
    at = align4(at + childLength);
  }
  return block;
}

}  // namespace

shell::Result<std::vector<ResourceEntry>> parseResFile(std::span<const std::uint8_t> file) {
  std::vector<ResourceEntry> entries;
  std::size_t at = 0;
  while (at < file.size()) {
    if (file.size() - at < 8) return shell::fail("truncated resource header");
    const std::size_t dataSize = le32(file, at);
    const std::size_t headerSize = le32(file, at + 4);
    // Written as subtractions so that huge sizes cannot wrap around; each test keeps the next
    // subtraction from going below zero.
    if (headerSize < 8 || headerSize > file.size() - at ||
        dataSize > file.size() - at - headerSize) {
      return shell::fail("resource sizes run past the end of the file");
    }
    const auto header = file.subspan(at, headerSize);
    std::size_t p = 8;
    ResourceEntry entry;
    auto type = readId(header, p);
    if (!type) return std::unexpected(type.error());
    auto name = readId(header, p);
    if (!name) return std::unexpected(name.error());
    entry.type = *type;
    entry.name = *name;
    // DataVersion, MemoryFlags, LanguageId, Version, Characteristics.
    p = align4(p);
    // 4 + 2 + 2 + 4 + 4 = 16 bytes, with the language at 4 + 2 = 6.
    if (p + 16 > headerSize) return shell::fail("resource header too short");
    entry.language = le16(header, p + 6);
    const auto data = file.subspan(at + headerSize, dataSize);
    entry.data.assign(data.begin(), data.end());
    entries.push_back(std::move(entry));
    at = align4(at + headerSize + dataSize);
  }
  // Fails if the last entry lacks its padding, as `at` is then past the end. An empty file gives
  // an empty list.
  if (at != file.size()) return shell::fail("file does not end on a resource boundary");
  return entries;
}

// Returns the first match or null. The pointer leads into this block and is valid only as long as
// its children are unchanged.
const VersionBlock* VersionBlock::child(std::u16string_view childKey) const {
  for (const auto& c : children) {
    if (c.key == childKey) return &c;
  }
  return nullptr;
}

std::u16string VersionBlock::text() const {
  std::u16string out;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
    out.push_back(static_cast<char16_t>(value[i] | (value[i + 1] << 8)));
  }
  while (!out.empty() && out.back() == u'\0') out.pop_back();
  return out;
}

shell::Result<VersionBlock> parseVersionResource(std::span<const std::uint8_t> data) {
  std::size_t length = 0;
  auto root = readBlock(data, 0, length);
  // Rounding both sides accepts missing or extra padding: a length of 90 fits 92 bytes of data.
  if (root && align4(length) != align4(data.size())) {
    return shell::fail("version resource length does not match its data");
  }
  return root;
}

std::string toUtf8(std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, text.data(), static_cast<std::int32_t>(text.size()), &status);
  std::string out(static_cast<std::size_t>(length), '\0');
  // The measuring call reports a buffer overflow, and ICU does nothing when entered with a failed
  // status, so it is reset before converting.
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, &length, text.data(), static_cast<std::int32_t>(text.size()),
              &status);
  return U_SUCCESS(status) ? out : std::string("<invalid UTF-16>");
}

}  // namespace selvaro::test
