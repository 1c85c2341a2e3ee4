#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/limits.hpp"
#include "shell/clock.hpp"
#include "shell/pace.hpp"

namespace selvaro::bridge {

// What a web view has left of each kind of paced call (limits::Pace): a full burst at first,
// one call more per refill interval, never more than the burst. Goes with its session.
// Thread contract: any thread.
class CallAllowances {
 public:
  // Takes one call of `kind` at `now`; false, taking nothing, when none is left.
  bool take(std::string_view kind, const limits::Pace& pace, shell::SteadyTime now);

 private:
  std::mutex mutex_;
  std::map<std::string, shell::PaceAllowance, std::less<>> allowances_;
};

// The refusal of a paced call, naming its limit: "too many <what> (limit 10 at once, then 1 a
// second)".
std::string paceRefusal(std::string_view what, const limits::Pace& pace);

}  // namespace selvaro::bridge
