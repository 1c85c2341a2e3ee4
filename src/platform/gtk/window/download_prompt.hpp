#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace selvaro::platform::gtk {

// Follows the pages of `view` for the downloads they start: which navigations the user asked
// for, and when a new page commits. Its window's chrome gets the question bar when a page
// starts several downloads by itself. Main thread only; it goes with the view.
void followDownloads(WebKitWebView* view);

// Notes the page a download of a followed view starts on (its "download-started").
void noteDownloadStarted(WebKitDownload* download);

// Whether `download` (its destination not decided yet) may be saved: `save` runs now, once the
// user allows it, or never (the download is then cancelled). A download of a view nobody
// follows is saved at once.
void admitDownload(WebKitDownload* download, std::function<void(WebKitDownload*)> save);

// Whether the user's answer (or the end of its page) cancelled `download`, which is then no
// failure to report.
bool downloadWasBlocked(WebKitDownload* download);

}  // namespace selvaro::platform::gtk
