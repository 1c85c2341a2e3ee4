/*
 * Keeps one allowance per kind of call behind a mutex and words the refusal a caller gets once an
 * allowance is spent.
 */
#include "bridge/allowances.hpp"

#include <chrono>

namespace selvaro::bridge {

bool CallAllowances::take(std::string_view kind, const limits::Pace& pace, shell::SteadyTime now) {
  std::lock_guard lock(mutex_);
  auto found = allowances_.find(kind);
  if (found == allowances_.end()) {
    // The pace counts only when a kind is first seen; later calls of that kind draw on the
    // allowance already made, whatever pace they pass.
    found = allowances_.emplace(std::string(kind), shell::PaceAllowance(pace)).first;
  }
  return found->second.take(now);
}

namespace {

// "a second", "every 2 seconds", "every 500 ms"
std::string everyText(std::chrono::milliseconds refill) {
  using std::chrono::seconds;
  if (refill == seconds(1)) return "a second";
  // 2000 ms gives "every 2 seconds"; 1500 ms leaves a remainder and stays "every 1500 ms".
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
