#pragma once

// One running instance per profile. Two processes writing one web-view profile (cookies, local
// storage, cache) can lose the user's login and data, so a second start hands over to the
// first and ends instead of running beside it.

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "shell/activation.hpp"
#include "shell/result.hpp"

namespace selvaro::shell {

// What the one instance protects: the application's profile. Two starts meet only when both
// would use the same profile folder.
struct InstanceKey {
  std::string identifier;
  std::string profileFolder;
};

// Held by the start that owns the profile, for its whole run. Thread contract: main thread.
class InstanceOwnership {
 public:
  virtual ~InstanceOwnership() = default;
  // `show` runs on the main thread each time another start asks for the window, with the
  // permission to raise it that the other start's launcher gave (empty when none came). It may
  // be called after the application has gone, so it must hold what it uses weakly.
  virtual void onShowRequested(std::function<void(const ActivationToken&)> show) = 0;
};

namespace instance_claim {
// This start owns the profile and runs.
struct Owner {
  std::unique_ptr<InstanceOwnership> ownership;
};
// The running instance has been asked to show its window; this start ends with status 0.
struct HandedOver {};
// Nothing to meet other starts on: the start runs unguarded, as it always has. `why` is empty
// when there is simply no session bus, else it says what failed.
struct Unguarded {
  std::string why;
};
}  // namespace instance_claim

using InstanceClaim =
    std::variant<instance_claim::Owner, instance_claim::HandedOver, instance_claim::Unguarded>;

// Claims the profile for this start, once, on the main thread, before any window, tray item or
// web view exists. A start that finds another instance waits a few seconds for its answer and
// hands it `activation`, this start's permission to raise a window, so the running instance can
// take the focus with it; the error says that another instance holds the profile and does not
// answer.
using ClaimInstance =
    std::function<Result<InstanceClaim>(const InstanceKey&, const ActivationToken& activation)>;

}  // namespace selvaro::shell
