#pragma once

#include <chrono>
#include <string>

#include <glib.h>

#include "shell/instance.hpp"

namespace selvaro::platform::gtk {

// How long a second start waits for the running instance to answer.
inline constexpr std::chrono::milliseconds kInstanceAnswerWait{5000};
// How long a second start waits for an instance that did not answer to end: one that is quitting
// runs its clean-up outside its main loop (tasks get 3 s, the tray 2 s), then lets go.
inline constexpr std::chrono::milliseconds kInstanceEndWait{10000};

// The session-bus name a profile's instance owns: the identifier's labels made valid for the
// bus, then one label with a short hash of the profile folder, so each profile has its own.
std::string instanceBusName(const std::string& identifier, const std::string& profileFolder);

// The Linux form of one instance per profile: the first start owns the profile's name on the
// session bus and answers Show there; a second start finds the name owned, asks for Show and
// hands over. An owner that does not answer may be quitting: the second start waits up to
// `endWait` for its name to go, then claims the profile itself. Waits on the bus (at most `wait`
// per call): only for use at start-up, before any window exists.
// A second start hands over its launcher's `activation` in Show.
shell::Result<shell::InstanceClaim> claimInstance(const shell::InstanceKey& key,
                                                  const shell::ActivationToken& activation,
                                                  std::chrono::milliseconds wait,
                                                  std::chrono::milliseconds endWait);

// Show's platform data (a floating a{sv}): the token under both names desktop programs use for
// it, "activation-token" and "desktop-startup-id"; nothing when there is none.
GVariant* showPlatformData(const shell::ActivationToken& activation);
// The token a Show's platform data carries, "activation-token" first; empty when it carries
// none that can be one. Any program on the session bus may call Show: this is only a hint.
shell::ActivationToken activationFromPlatformData(GVariant* data);

}  // namespace selvaro::platform::gtk
