/*
 * Calls done every 50 ms up to a steady-clock deadline and once more after it, so a zero timeout
 * still asks.
 */
#include "support/wait.hpp"

#include <thread>

namespace selvaro::testing {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

}  // namespace selvaro::testing
