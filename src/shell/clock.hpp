#pragma once

#include <chrono>
#include <functional>

namespace selvaro::shell {

// The monotonic clock that rules counting time read. The program hands in the system's; a test
// hands in one it moves itself.
using SteadyTime = std::chrono::steady_clock::time_point;
using MonotonicClock = std::function<SteadyTime()>;

inline MonotonicClock systemMonotonicClock() {
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace selvaro::shell
