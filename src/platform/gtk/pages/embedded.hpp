#pragma once

#include <string_view>

// The program's own page files, embedded byte for byte at build time.
namespace selvaro::platform::gtk::pages {

std::string_view problemHtml();
std::string_view problemCss();
std::string_view problemScript();
std::string_view logoSvg();

}  // namespace selvaro::platform::gtk::pages
