/*
 * Escapes text for XML in one pass, byte by byte, so the entities it writes are not escaped again,
 * though text that arrives already escaped gets a second layer.
 */
#include "shell/markup.hpp"

namespace selvaro::shell {

std::string escapeXml(std::string_view text, Escaping escaping) {
  const bool quotes = escaping == Escaping::AttributeSafe;
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        // Element text keeps both kinds of quote as they are.
        out += quotes ? "&quot;" : "\"";
        break;
      case '\'':
        out += quotes ? "&apos;" : "'";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace selvaro::shell
