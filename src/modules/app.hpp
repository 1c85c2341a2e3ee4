#pragma once

#include "bridge/module.hpp"
#include "shell/config.hpp"

namespace selvaro::modules {

// The `app` module offered to the page: what the program says about itself.
bridge::Module appModule(const shell::ProgramFacts& facts);

}  // namespace selvaro::modules
