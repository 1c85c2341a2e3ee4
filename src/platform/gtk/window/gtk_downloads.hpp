#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace selvaro::platform::gtk {

// Saves the downloads the web views of `context` start into `folder`: the folder is created
// when missing, and a file already there is never replaced ("invoice.pdf" becomes
// "invoice (1).pdf"). A page's downloads beyond its first without the user's input wait for the
// user's answer (`admitDownload`); a download that fails is said on standard error.
void saveDownloadsInto(WebKitWebContext* context, std::string folder);

}  // namespace selvaro::platform::gtk
