#pragma once

#include <string>
#include <string_view>

namespace selvaro::shell {

// Which characters become entities. Text inside an element needs only & < >; text that may
// also land inside an attribute value needs the quotes as well.
enum class Escaping {
  ElementText,    // & < >
  AttributeSafe,  // & < > " '
};

// The text with those characters written as XML's predefined entities and nothing else changed.
std::string escapeXml(std::string_view text, Escaping escaping);

}  // namespace selvaro::shell
