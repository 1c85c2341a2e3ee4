#include "windows/explorer.hpp"

namespace selvaro::windows {

std::string downloadsPath(const std::optional<std::string>& userProfile) {
  return userProfile.value_or("C:\\Users\\Public") + "\\Downloads";
}

std::string quoteArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote itself escaped.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes are doubled so the closing quote stays a quote.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string explorerCommandLine(const std::optional<std::string>& userProfile) {
  return "explorer " + quoteArgument(downloadsPath(userProfile));
}

}  // namespace selvaro::windows
