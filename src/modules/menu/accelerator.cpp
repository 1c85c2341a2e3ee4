/*
 * Turns shortcut text such as "Ctrl+Shift+S" into modifier flags plus one key name.
 * parseAccelerator() splits the text at "+", then tries each token as a modifier and, failing
 * that, as a key. Modifiers and key may come in any order, so "S+Ctrl" reads the same as "Ctrl+S".
 * The first token that fits neither ends the parse with an error that quotes the whole text.
 */
#include "modules/menu/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

namespace selvaro::modules {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Applies a modifier name to `accelerator`; false when `token` names no modifier.
bool applyModifier(std::string_view token, shell::Accelerator& accelerator) {
  // Flags are set, not counted, so a repeated modifier such as "Ctrl+Control+S" is accepted and
  // means the same as one.
  const std::string name = lower(token);
  if (name == "ctrl" || name == "control" || name == "cmdorctrl" || name == "cmdorcontrol" ||
      name == "commandorctrl" || name == "commandorcontrol") {
    accelerator.control = true;
  } else if (name == "shift") {
    accelerator.shift = true;
  } else if (name == "alt" || name == "option") {
    accelerator.alt = true;
  } else if (name == "super" || name == "cmd" || name == "command" || name == "meta") {
    accelerator.super = true;
  } else {
    return false;
  }
  return true;
}

// Maps a token to the key name stored in the accelerator, or nothing when it is unknown. The token
// must not be empty, since front() is called on it; parseAccelerator() checks that first.
std::optional<std::string> keyName(std::string_view token) {
  if (token.size() == 1) {
    const unsigned char c = token.front();
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::tolower(c)));
    if (std::isdigit(c)) return std::string(1, static_cast<char>(c));
    static constexpr std::array<std::pair<char, const char*>, 12> kPunctuation{{
        {',', "comma"},
        {'.', "period"},
        {'/', "slash"},
        {';', "semicolon"},
        {'\'', "apostrophe"},
        {'[', "bracketleft"},
        {']', "bracketright"},
        {'\\', "backslash"},
        {'`', "grave"},
        {'=', "equal"},
        {'-', "minus"},
        {'+', "plus"},
    }};
    for (const auto& [character, name] : kPunctuation) {
      if (token.front() == character) return name;
    }
    return std::nullopt;
  }
  const std::string name = lower(token);
  // One-character tokens have already returned, so "f" followed by nothing cannot get here and
  // stoi receives one or two digits, which it can neither reject nor overflow on. "F05" gives 5
  // and so "F5", while "F0" and "F25" are refused.
  if (name.size() <= 3 && name.front() == 'f' &&
      std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const int number = std::stoi(name.substr(1));
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
    return std::nullopt;
  }
  static constexpr std::array<std::pair<const char*, const char*>, 24> kNamed{{
      {"space", "space"},
      {"tab", "Tab"},
      {"enter", "Return"},
      {"return", "Return"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"del", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"up", "Up"},
      {"arrowup", "Up"},
      {"down", "Down"},
      {"arrowdown", "Down"},
      {"left", "Left"},
      {"arrowleft", "Left"},
      {"right", "Right"},
      {"arrowright", "Right"},
      {"plus", "plus"},
      {"minus", "minus"},
  }};
  // The left column must stay lower case, because it is compared with the lowered token; the right
  // column is returned exactly as spelled.
  for (const auto& [written, keysym] : kNamed) {
    if (name == written) return keysym;
  }
  return std::nullopt;
}

// Splits at "+" and keeps empty parts so that the caller can report them: "Ctrl+" gives "Ctrl" and
// "", and a lone "+" gives two empty parts. The views point into `text`, which must outlive them.
std::vector<std::string_view> splitTokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      tokens.push_back(text.substr(start));
      break;
    }
    // "Ctrl++": the last "+" is the key itself.
    if (plus == start && plus + 1 == text.size() && !tokens.empty()) {
      // For "Ctrl++" the first pass stores "Ctrl" and sets start to 5; the next "+" is found at 5,
      // the last position, and becomes the token.
      tokens.push_back(text.substr(plus, 1));
      break;
    }
    tokens.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  return tokens;
}

}  // namespace

std::expected<shell::Accelerator, std::string> parseAccelerator(std::string_view text) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  if (text.empty()) return std::unexpected(std::string("an accelerator must not be empty"));
  shell::Accelerator accelerator;
  for (const auto token : splitTokens(text)) {
    if (token.empty()) return std::unexpected(quoted + ": empty part between \"+\" signs");
    if (applyModifier(token, accelerator)) continue;
    auto key = keyName(token);
    if (!key) return std::unexpected(quoted + ": unknown key \"" + std::string(token) + "\"");
    // A non-empty key marks that one was already found, which works because keyName() never
    // returns an empty name.
    if (!accelerator.key.empty()) return std::unexpected(quoted + ": more than one key");
    accelerator.key = std::move(*key);
  }
  if (accelerator.key.empty()) return std::unexpected(quoted + ": no key after the modifiers");
  return accelerator;
}

}  // namespace selvaro::modules
