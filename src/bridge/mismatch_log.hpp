#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/pace.hpp"

namespace selvaro::bridge {

// A call dropped for a wrong key is said on standard error, but a page that sends wrong keys in
// a loop must not flood it: a few lines in a burst, then one a second, each counting the ones
// left unsaid. The received key is never written whole (its length and first bytes, escaped, so
// a page cannot forge log lines); the expected key is never written at all. Any thread.
class KeyMismatchLog {
 public:
  using Clock = std::chrono::steady_clock;

  void report(std::string_view received, Clock::time_point now = Clock::now());

  // Five lines at once, then one a second.
  static constexpr shell::Pace kPace{.burst = 5, .refill = std::chrono::seconds(1)};
  static constexpr std::size_t kShownBytes = 6;

 private:
  std::mutex mutex_;
  shell::PacedLines lines_{kPace};
};

// The received text as it may appear in a log line: control and non-ASCII bytes as \xNN,
// quotes and backslashes escaped.
std::string escapedForLog(std::string_view text);

}  // namespace selvaro::bridge
