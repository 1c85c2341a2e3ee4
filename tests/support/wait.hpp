#pragma once

// Waiting for an effect the test can only poll for (a file written, a name on the bus).

#include <chrono>
#include <functional>

namespace selvaro::testing {

using namespace std::chrono_literals;

// Polls until `done` holds or the time is up; the last answer of `done`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);

}  // namespace selvaro::testing
