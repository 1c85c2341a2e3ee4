#pragma once

#include "app/application.hpp"

namespace selvaro::testing {

// Reads JSON requests, one per line, from standard input and answers each on standard output
// as {"id", "ok", "value" | "error"}. Operations:
//   loaded, eval                         wait for the first document of the platform (not an
//                                        offline page standing in); run script in the page
//   window, window-state, x-window       the native window's title, sizes, state, X id
//   close, wm-close                      the host's own close; the window manager's close
//   resize, move, present, focus-elsewhere  change the window as the desktop would
//   pointer, ctrl-key, ctrl-wheel        input delivered to the web view
//   key, type                            a key with modifiers, or text, to the focused widget
//   find-bar, spelling, dialogs          the find bar, the spell checker's languages, the
//                                        visible dialogs
//   network                              the test network monitor's availability (see
//                                        test_network.hpp)
//   zoom, devtools                       page zoom and inspector state
//   menus                                where the entries of shown page menus are
//   console-to-stderr                    the page's console messages on standard error
void installControlChannel(app::Application& app);

}  // namespace selvaro::testing
