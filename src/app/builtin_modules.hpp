#pragma once

#include <vector>

#include "bridge/access.hpp"
#include "bridge/module.hpp"
#include "shell/platform.hpp"

namespace selvaro::app {

// The shell's own modules in their registration order: path, event, window, webview, app,
// resources, image, menu, tray. Those with a page script carry it.
std::vector<bridge::Module> builtinModules(const shell::PlatformTraits& platform);

// Until the compiled-in allow-list is in place no module command is let through: refusing is
// the safe answer for a page the program cannot yet vouch for.
class RefuseModuleCommands final : public bridge::AccessCheck {
 public:
  std::optional<bridge::Grants> resolve(const bridge::CallSite&) override { return std::nullopt; }
};

}  // namespace selvaro::app
