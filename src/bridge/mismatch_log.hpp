#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace selvaro::bridge {

// A call dropped for a wrong key is said on standard error, but a page that sends wrong keys in
// a loop must not flood it: a few lines in a burst, then one a second, each counting the ones
// left unsaid. The received key is never written whole (its length and first bytes, escaped, so
// a page cannot forge log lines); the expected key is never written at all. Any thread.
class KeyMismatchLog {
 public:
  using Clock = std::chrono::steady_clock;

  void report(std::string_view received, Clock::time_point now = Clock::now());

  static constexpr double kBurst = 5.0;           // lines at once
  static constexpr double kLinesPerSecond = 1.0;  // after the burst
  static constexpr std::size_t kShownBytes = 6;

 private:
  std::mutex mutex_;
  double tokens_ = kBurst;
  Clock::time_point last_{};
  bool started_ = false;
  std::size_t unsaid_ = 0;
};

// The received text as it may appear in a log line: control and non-ASCII bytes as \xNN,
// quotes and backslashes escaped.
std::string escapedForLog(std::string_view text);

}  // namespace selvaro::bridge
