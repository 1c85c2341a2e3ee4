#pragma once

// Readers for the compiled Windows resource (.res) format: a sequence of 32-bit aligned
// resource headers, each followed by its data; and for the version resource's nested blocks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/result.hpp"
#include "test_files.hpp"

namespace selvaro::test {

// A resource type or name: a number (written 0xFFFF, n) or a UTF-16 string.
struct ResourceId {
  std::optional<std::uint16_t> number;
  std::u16string name;

  friend bool operator==(const ResourceId&, const ResourceId&) = default;
};

struct ResourceEntry {
  ResourceId type;
  ResourceId name;
  std::uint16_t language = 0;
  Bytes data;
};

// Every entry in file order, including the empty entry that opens a 32-bit .res file.
shell::Result<std::vector<ResourceEntry>> parseResFile(std::span<const std::uint8_t> file);

// One block of a version resource: key, type (1 text, 0 binary), value bytes, child blocks.
struct VersionBlock {
  std::u16string key;
  std::uint16_t type = 0;
  Bytes value;
  std::vector<VersionBlock> children;

  const VersionBlock* child(std::u16string_view childKey) const;
  std::u16string text() const;  // the value as text, without its terminating null
};

shell::Result<VersionBlock> parseVersionResource(std::span<const std::uint8_t> data);

std::string toUtf8(std::u16string_view text);

}  // namespace selvaro::test
