#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "platform/gtk/pages/everyday_rules.hpp"

namespace selvaro::platform::gtk {

// The program's own pages (the offline page, the crashed-page page) are served by the program
// under a scheme of their own. Its host is not "localhost" and its scheme is neither the
// platform's nor the bridge's, so the bridge treats these pages as remote ones: they get no
// command a page from anywhere else would not get.
inline constexpr std::string_view kOwnPagesScheme = "selvaro-page";
inline constexpr std::string_view kOwnPagesHost = "own";

enum class OwnPage { Offline, Crashed };
// Whose page could not be loaded: the offline page speaks for the platform's server only.
enum class Site { Platform, Other };

// The platform's when `address` has the same origin (scheme, host, port) as `platformOrigin`;
// any other site, or an address that is not a URL, is another's.
Site siteOf(std::string_view address, std::string_view platformOrigin);

// The address of one of the pages, telling it the address it stands in for and, for the
// offline page, what went wrong and, for another site than the platform's, that it is another's.
std::string ownPageAddress(OwnPage page, std::string_view address, LoadProblem problem,
                           Site site = Site::Platform);
// Whether `uri` is one of the program's own pages, or that one in particular.
bool isOwnPage(std::string_view uri);
bool isOwnPage(std::string_view uri, OwnPage page);

// Serves the pages in `context`; once per context.
void registerOwnPages(WebKitWebContext* context);

}  // namespace selvaro::platform::gtk
