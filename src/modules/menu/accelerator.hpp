#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/menus.hpp"

namespace selvaro::modules {

// Reads a shortcut as pages write it: modifiers and one key joined by "+", any case, e.g.
// "CmdOrCtrl+Shift+S", "Alt+F4", "Ctrl+Plus", "Ctrl++". On Linux "CmdOrCtrl" is Control and
// "Cmd"/"Super"/"Meta" the Super key. The error says what is wrong with the text.
std::expected<shell::Accelerator, std::string> parseAccelerator(std::string_view text);

}  // namespace selvaro::modules
