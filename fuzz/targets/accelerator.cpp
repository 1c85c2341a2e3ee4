// Menu accelerators as pages write them ("CmdOrCtrl+Shift+S"): any case reads the same.
#include <algorithm>
#include <string>

#include "modules/menu/accelerator.hpp"
#include "support/fuzz_target.hpp"

// The text is parsed as given and again with its letters lowered; one that does not parse must
// fail in both forms.
SELVARO_FUZZ_TARGET(accelerator) {
  using selvaro::fuzz::require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = selvaro::modules::parseAccelerator(text);
  std::string lower(text);
  // Only A to Z change, so other bytes, those of UTF-8 sequences included, reach the second parse
  // untouched.
  std::ranges::transform(lower, lower.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  const auto lowered = selvaro::modules::parseAccelerator(lower);
  require(parsed.has_value() == lowered.has_value(), "case changed whether a shortcut reads", text);
  // The check above leaves both results set or both empty, so testing one covers the reads of
  // `lowered`.
  if (parsed) {
    require(!parsed->key.empty(), "a shortcut without a key");
    require(parsed->control == lowered->control && parsed->shift == lowered->shift &&
                parsed->alt == lowered->alt && parsed->super == lowered->super,
            "case changed a shortcut's modifiers", text);
  }
  return 0;
}
