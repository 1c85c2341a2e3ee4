#pragma once

#include <memory>

#include "bridge/access_rules.hpp"
#include "shell/result.hpp"

namespace selvaro::app {

// The permission catalogue of every module the page can reach, with every command name, as
// compiled in.
bridge::PermissionCatalogue programCatalogue();
// The program's one capability: window `main`, local pages.
bridge::Capability programCapability();
// The program's rules: its catalogue with its capability resolved.
shell::Result<std::shared_ptr<bridge::AccessRules>> programAccessRules();

}  // namespace selvaro::app
