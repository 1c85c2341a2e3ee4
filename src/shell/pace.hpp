#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>

namespace selvaro::shell {

// How often a kind of event may happen: `burst` at once, then one more per `refill`. What a
// flood of page calls, or of log lines about them, is held to.
struct Pace {
  std::size_t burst;
  std::chrono::milliseconds refill;
};

// What is left of a pace: the whole burst at first, one more per refill interval, never more
// than the burst. Not locked: its owner guards it.
class PaceAllowance {
 public:
  using Time = std::chrono::steady_clock::time_point;

  explicit PaceAllowance(Pace pace) : pace_(pace), left_(pace.burst) {}

  // Takes one at `now`; false, taking nothing, when none is left.
  bool take(Time now) {
    if (left_ < pace_.burst && now > since_ && pace_.refill.count() > 0) {
      const auto earned = static_cast<std::size_t>((now - since_) / pace_.refill);
      left_ = std::min(pace_.burst, left_ + earned);
      since_ += earned * pace_.refill;
    }
    if (left_ == 0) return false;
    // A full allowance earns nothing while it waits: the interval starts with its first use.
    if (left_ == pace_.burst) since_ = now;
    --left_;
    return true;
  }

 private:
  Pace pace_;
  std::size_t left_;
  Time since_{};  // when the next refill interval began
};

// Lines that tell of a flood: as many as the pace allows, each saying how many went unsaid
// before it. Not locked: its owner guards it.
class PacedLines {
 public:
  explicit PacedLines(Pace pace) : allowance_(pace) {}

  // Whether a line may be written at `now`: if so, how many went unsaid since the last one.
  std::optional<std::size_t> admit(PaceAllowance::Time now) {
    if (!allowance_.take(now)) {
      ++unsaid_;
      return std::nullopt;
    }
    return std::exchange(unsaid_, 0);
  }

 private:
  PaceAllowance allowance_;
  std::size_t unsaid_ = 0;
};

}  // namespace selvaro::shell
