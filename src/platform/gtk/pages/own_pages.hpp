#pragma once

#include <webkit2/webkit2.h>

#include <optional>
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

// Whether `uri` is of the own pages' scheme, whatever its host or path: none of those addresses
// is a page's to go to.
bool isOwnPagesScheme(std::string_view uri);

// Only the program shows its own pages, and only for the address that really failed: it arms the
// exact address just before its own load, which may then pass once; every other way a page finds
// into the scheme (a link, script, a form, a frame, a new window, a redirect, the history) is
// refused. One per web view, main thread only.
class OwnPageGate {
 public:
  // The next document of the scheme the view may show is `uri`.
  void arm(std::string_view uri) { armed_ = std::string(uri); }
  void disarm() { armed_.reset(); }
  // Whether the view may go to `uri`: any address of another scheme, or the armed one.
  bool admits(std::string_view uri) const;
  // Whether the document `uri` may be served: only the armed one, once.
  bool takeDocument(std::string_view uri);

  // The gate of `view`, made with it on first use and gone with it.
  static OwnPageGate& of(WebKitWebView* view);

 private:
  std::optional<std::string> armed_;
};

// Serves the pages in `context`; once per context. Their documents are served only as their
// view's gate allows; their files (style, script, logo) only to a view that shows an own page.
void registerOwnPages(WebKitWebContext* context);

}  // namespace selvaro::platform::gtk
