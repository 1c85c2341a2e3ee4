#pragma once

#include <functional>
#include <utility>

#include "shell/main_thread.hpp"

namespace selvaro::testing {

// A main thread every caller is on: work runs where it is handed over. For fakes whose tests are
// about what is done, not on which thread.
class InlineMainThread final : public shell::MainThread {
 public:
  void post(std::function<void()> work) override { work(); }
  bool isCurrent() const override { return true; }
};

// One for the fakes that are built without a main thread of the test's.
inline shell::MainThread& inlineMainThread() {
  static InlineMainThread thread;
  return thread;
}

}  // namespace selvaro::testing
