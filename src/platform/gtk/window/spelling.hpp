#pragma once

#include <webkit2/webkit2.h>

namespace selvaro::platform::gtk {

// Turns on spell checking in the text fields of `context`'s pages, in the user's languages (see
// chooseDictionaries) with the installed dictionaries. The dictionaries are listed off the main
// thread; the languages are set once they are known.
void enableSpelling(WebKitWebContext* context);

}  // namespace selvaro::platform::gtk
