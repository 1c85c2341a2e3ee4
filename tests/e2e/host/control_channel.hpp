#pragma once

#include "app/application.hpp"

namespace selvaro::testing {

// Reads JSON requests, one per line, from standard input and answers each on standard output
// as {"id", "ok", "value" | "error"}. Operations: loaded, eval, window, close.
void installControlChannel(app::Application& app);

}  // namespace selvaro::testing
