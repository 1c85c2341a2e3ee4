#pragma once

// What the everyday-use tests share: a page with text, a field and key and resize logs, waiting
// for a page condition, and ending a host's web content process.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/host_process.hpp"

namespace selvaro::testing {

// The platform's stand-in page. Each document draws its own `marker`; `loads` counts the
// documents of the session; keys the page claims (`claimed`) have their default prevented.
extern const char* const kLedgerPage;

// Repeats the control request `request` until `done` holds for its reply (or the time runs out);
// the last reply.
nlohmann::json pollHost(HostProcess& host, const nlohmann::json& request,
                        const std::function<bool(const nlohmann::json&)>& done,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Kills the web content process of `host`, as a crash would end it; false when there is none.
bool killWebProcess(pid_t host);

}  // namespace selvaro::testing
