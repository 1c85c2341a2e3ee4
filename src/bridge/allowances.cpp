#include "bridge/allowances.hpp"

#include <algorithm>
#include <chrono>

namespace selvaro::bridge {

bool CallAllowances::take(std::string_view kind, const limits::Pace& pace, shell::SteadyTime now) {
  std::lock_guard lock(mutex_);
  auto found = allowances_.find(kind);
  if (found == allowances_.end()) {
    found = allowances_.emplace(std::string(kind), Allowance{pace.burst, now}).first;
  }
  Allowance& allowance = found->second;
  if (allowance.left < pace.burst && now > allowance.since && pace.refill.count() > 0) {
    const auto earned = static_cast<std::size_t>((now - allowance.since) / pace.refill);
    allowance.left = std::min(pace.burst, allowance.left + earned);
    allowance.since += earned * pace.refill;
  }
  if (allowance.left == 0) return false;
  // A full allowance earns nothing while it waits: the interval starts with its first use.
  if (allowance.left == pace.burst) allowance.since = now;
  --allowance.left;
  return true;
}

namespace {

// "a second", "every 2 seconds", "every 500 ms"
std::string everyText(std::chrono::milliseconds refill) {
  using std::chrono::seconds;
  if (refill == seconds(1)) return "a second";
  if (refill % seconds(1) == std::chrono::milliseconds(0)) {
    return "every " + std::to_string(refill / seconds(1)) + " seconds";
  }
  return "every " + std::to_string(refill.count()) + " ms";
}

}  // namespace

std::string paceRefusal(std::string_view what, const limits::Pace& pace) {
  return "too many " + std::string(what) + " (limit " + std::to_string(pace.burst) +
         " at once, then 1 " + everyText(pace.refill) + ")";
}

}  // namespace selvaro::bridge
