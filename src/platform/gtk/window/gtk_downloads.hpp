#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace selvaro::platform::gtk {

// Saves every download the web views of `context` start into `folder`, without asking: the
// folder is created when missing, and a file already there is never replaced ("invoice.pdf"
// becomes "invoice (1).pdf"). The web view's own download handling stays in charge of the rest.
void saveDownloadsInto(WebKitWebContext* context, std::string folder);

}  // namespace selvaro::platform::gtk
