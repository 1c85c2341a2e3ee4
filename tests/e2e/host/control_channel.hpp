#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "app/application.hpp"
#include "shell/clock.hpp"

namespace selvaro::testing {

// The clock the test host's program paces its commands on: it stands still until a test moves
// it (operation "clock"), so what a flood of calls does never depends on the machine's speed.
class TestClock {
 public:
  shell::SteadyTime now() const {
    return start_ + std::chrono::milliseconds(offsetMs_.load(std::memory_order_relaxed));
  }
  void advance(std::chrono::milliseconds by) {
    offsetMs_.fetch_add(by.count(), std::memory_order_relaxed);
  }

 private:
  const shell::SteadyTime start_ = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> offsetMs_{0};
};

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
//   menus                                where the entries of shown page menus are, and how
//                                        many pop-up menus are shown
//   console-to-stderr                    the page's console messages on standard error
//   clock                                moves the test clock on by "ms" milliseconds
//   bus-call                             calls a method without arguments on the program's
//                                        session bus connection, after every call the program
//                                        made on it before (a barrier for what it sent a peer)
void installControlChannel(app::Application& app, std::shared_ptr<TestClock> clock);

}  // namespace selvaro::testing
